#pragma once

#include "platform/Desktop.h"

#include <QList>

namespace testing {

/// Records what would have reached the clipboard and the URL handler.
class FakeDesktop : public platform::Desktop
{
public:
    QString clipboard;
    int clipboardWrites = 0;
    QList<QUrl> opened;

    void setClipboardText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
};

} // namespace testing
