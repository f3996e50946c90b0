#include "platform/Dialogs.h"

namespace platform {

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
