#pragma once

#include "app/Form1.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/MemorySettings.h"

#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace testing {

/// A control of the window by its object name (the form's control name, e.g. "PushButton13"); fails the test when
/// there is none of that type.
template <class T> T* control(const QWidget& window, const char* objectName)
{
    T* found = window.findChild<T*>(QLatin1String(objectName));
    if (!found)
        qFatal("no control %s of the expected type", objectName);
    return found;
}

/// A Form1 built with stand-ins: scripted dialogs, settings in memory, a recording desktop, an empty
/// program folder of its own and a home-page draw that never opens the page.
struct TestForm
{
    FakeDialogs dialogs;
    MemorySettings settings;
    FakeDesktop desktop;
    QTemporaryDir programFolder;
    int drawn = 1;
    bool ended = false;
    std::unique_ptr<app::Form1> form;

    /// Builds the window (which runs its start-up); prepare settings and the program folder first.
    app::Form1& build();
};

} // namespace testing
