#pragma once

#include <QObject>

namespace app {
class Form1;
}

namespace extract {

/// The window's "Start Extracting" handler: converts every listed message and fills the results list.
class ExtractActions : public QObject
{
    Q_OBJECT
public:
    explicit ExtractActions(app::Form1& form);

    /// Ignored while the window shows the busy mark (Form1::isBusy): another run or long operation is
    /// yielding, and a nested run would replace the results and seen addresses under it.
    void PushButton13_Click();

private:
    app::Form1& m_form;
    bool m_running = false;
};

} // namespace extract
