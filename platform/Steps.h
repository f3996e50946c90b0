#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace platform {
class Dialogs;
}

namespace platform {

/// The text of the error report box for a failed numbered step of a handler.
QString ErrorReportText(const QString& description, const QString& procedure, int line, const QString& supportEmail);

/// Runs a handler's numbered steps. A step that fails is reported in the error report box and the
/// handler goes on with its next step; nothing escapes into Qt's event loop.
class Steps
{
public:
    /// procedure: the handler's name as the report shows it, e.g. "PushButton13_Click".
    Steps(platform::Dialogs& dialogs, QString procedure);

    /// Runs one step; true when it ended without a failure.
    bool run(int line, const std::function<void()>& step);

    /// Reports a failure caught elsewhere as this handler's step.
    void report(int line, const QString& description);

    /// The description of a caught exception, as the report shows it.
    static QString describe(std::exception_ptr failure);

private:
    platform::Dialogs& m_dialogs;
    QString m_procedure;
};

} // namespace platform
