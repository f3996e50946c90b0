#pragma once

#include <QObject>

namespace app {
class Form1;
}

namespace filelist {

/// The window's handlers for this feature: wired to the controls of Form1 when it is built.
class FileListActions : public QObject
{
    Q_OBJECT
public:
    explicit FileListActions(app::Form1& form);

private:
    app::Form1& m_form;
};

} // namespace filelist
