#pragma once

#include <QProgressBar>

namespace app {

/// A progress bar that draws its text as given: QProgressBar's own format would expand "%p", "%v" and
/// "%m" inside a file path.
class TextProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    QString text() const override;
    void setText(const QString& text);

private:
    QString m_text;
};

} // namespace app
