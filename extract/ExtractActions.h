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

    void PushButton13_Click();

    /// True while a run is in progress (it also shows the busy mark then).
    bool isRunning() const;

private:
    app::Form1& m_form;
    bool m_running = false;
};

} // namespace extract
