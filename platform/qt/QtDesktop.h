#pragma once

#include "platform/Desktop.h"

namespace platform {

/// The real clipboard and the desktop's URL handler.
class QtDesktop : public Desktop
{
public:
    void setClipboardText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
};

} // namespace platform
