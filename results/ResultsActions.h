#pragma once

#include <QObject>

namespace app {
class Form1;
}

namespace results {

/// The window's handlers for this feature: wired to the controls of Form1 when it is built.
class ResultsActions : public QObject
{
    Q_OBJECT
public:
    explicit ResultsActions(app::Form1& form);

private:
    app::Form1& m_form;
};

} // namespace results
