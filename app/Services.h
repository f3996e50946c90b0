#pragma once

#include <QString>
#include <functional>

namespace platform {
class Desktop;
class Dialogs;
class Settings;
} // namespace platform

namespace app {

/// What the window needs from outside: the program passes the real ones, tests their stand-ins.
struct Services
{
    platform::Dialogs& dialogs;
    platform::Settings& settings;
    platform::Desktop& desktop;
    /// Where the optional files (HAND-M.CUR, x/o.cjs, Samples) are looked for.
    QString programFolder;
    /// The home-page draw: a number in 1..100; 7 opens the home page. Empty means the clock-seeded draw.
    std::function<int()> drawNumber;
    /// Ends the program once the window has unloaded. Empty means leaving the event loop.
    std::function<void()> endProgram;
};

} // namespace app
