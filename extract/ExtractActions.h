#pragma once

#include <QObject>

namespace app {
class Form1;
}

namespace extract {

/// The window's handlers for this feature: wired to the controls of Form1 when it is built.
class ExtractActions : public QObject
{
    Q_OBJECT
public:
    explicit ExtractActions(app::Form1& form);

private:
    app::Form1& m_form;
};

} // namespace extract
