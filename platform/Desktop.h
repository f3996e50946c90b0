#pragma once

#include <QString>
#include <QUrl>

namespace platform {

/// What the program asks of the desktop it runs on: the clipboard and opening addresses and folders.
class Desktop
{
public:
    virtual ~Desktop() = default;

    virtual void setClipboardText(const QString& text) = 0;
    /// Hands a web address or a local folder to the desktop's handler; false when none took it.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace platform
