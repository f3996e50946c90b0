#pragma once

#include "extract/Engine.h"

#include <QString>

namespace cli {

/// read, and for a path handed on that turns out to be a folder (one named "old.msg"), that folder searched as
/// inputs::expandPlanned searches folders, its files read in order as that input's messages and what the search
/// left out as its problems. The same findings in the same order as if the folder had been expanded first; only
/// one worker reads them.
extract::InputReader ReadingFoldersToo(extract::InputReader read, const QString& folderPatterns);

} // namespace cli
