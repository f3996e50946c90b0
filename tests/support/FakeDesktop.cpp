/*
 * Keeps the latest clipboard text, counts writes, and lists URLs instead of opening them.
 */
#include "tests/support/FakeDesktop.h"

namespace testing {

void FakeDesktop::setClipboardText(const QString& text)
{
    clipboard = text;
    ++clipboardWrites;
}

bool FakeDesktop::openUrl(const QUrl& url)
{
    opened.append(url);
    return true;
}

} // namespace testing
