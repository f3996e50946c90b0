/*
 * Builds the text of listing boxes and reduces the convenience calls of Dialogs to the two virtual
 * hooks, show() and ask(). Where a call brings no title, the stored application title is put in
 * before the hook runs.
 */
#include "platform/Dialogs.h"

#include <QLocale>

namespace platform {

QString ListingText(const QStringList& entries, const QString& one, const QString& many, int named)
{
    const QLocale locale(QLocale::English);
    QString text =
        entries.size() == 1 ? QStringLiteral("1 ") + one : locale.toString(entries.size()) + QLatin1Char(' ') + many;
    for (qsizetype i = 0; i < entries.size() && i < named; ++i)
        text += QLatin1Char('\n') + entries.at(i);
    // The tail counts only the entries not named: 1,203 entries with named at 10 end in "and 1,193
    // more", while exactly 10 entries get no tail.
    if (entries.size() > named)
        text += QStringLiteral("\nand ") + locale.toString(entries.size() - named) + QStringLiteral(" more");
    return text;
}

void Dialogs::setAppTitle(const QString& title)
{
    m_appTitle = title;
}

QString Dialogs::appTitle() const
{
    return m_appTitle;
}

Answer Dialogs::message(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    return show({text, title.isEmpty() ? m_appTitle : title, icon, buttons});
}

void Dialogs::inform(const QString& text)
{
    message(text);
}

bool Dialogs::askYesNo(const QString& text, Icon icon)
{
    return message(text, Buttons::YesNo, icon) == Answer::Yes;
}

QString Dialogs::input(const QString& prompt, const QString& title)
{
    return ask(prompt, title.isEmpty() ? m_appTitle : title);
}

} // namespace platform
