/*
 * Replaces the text QProgressBar paints with a stored string, and schedules a repaint whenever it
 * is set.
 */
#include "app/TextProgressBar.h"

namespace app {

TextProgressBar::TextProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(true);
}

QString TextProgressBar::text() const
{
    return m_text;
}

void TextProgressBar::setText(const QString& text)
{
    m_text = text;
    update();
}

} // namespace app
