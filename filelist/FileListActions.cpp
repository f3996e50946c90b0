#include "filelist/FileListActions.h"

#include "app/Form1.h"

namespace filelist {

FileListActions::FileListActions(app::Form1& form) : m_form(form) {}

} // namespace filelist
