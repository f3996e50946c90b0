#pragma once

#include <QString>

namespace app {

/// Where the window's optional files (Samples/, HAND-M.CUR, x/o.cjs) live: the data folder of an installed
/// copy (bin/../share/addrovex), else the executable's own folder, as in the build tree.
QString ProgramFolder(const QString& executableFolder);

} // namespace app
