/*
 * Turns an exception thrown by one step of a handler into a message box and a false result, so the
 * caller can carry on. The run method catches it, describe picks the text by exception type, and
 * report wraps that text with the procedure and line before passing it to the dialogs.
 */
#include "platform/Steps.h"

#include "BuildConfig.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"

#include <new>
#include <utility>

namespace platform {

QString ErrorReportText(const QString& description, const QString& procedure, int line, const QString& supportEmail)
{
    // A procedure already written as "Form1.Name" carries the form's name only once.
    QString name = procedure;
    if (name.startsWith(QLatin1String("Form1.")))
        name.remove(0, 6);
    // The lone CRs count as line breaks too; QtDialogs turns them into LF for display.
    return description + QLatin1String("\r\nin Corvane2017/04/05.Form1.") + name + QLatin1String(" at line ") +
           QString::number(line) + QLatin1String("\r\rPlease email screenshot of this message to ") + supportEmail;
}

// Only a reference to dialogs is kept, so it must outlive this object.
Steps::Steps(platform::Dialogs& dialogs, QString procedure) : m_dialogs(dialogs), m_procedure(std::move(procedure)) {}

bool Steps::run(int line, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (...) {
        report(line, describe(std::current_exception()));
        return false;
    }
}

void Steps::report(int line, const QString& description)
{
    m_dialogs.message(ErrorReportText(description, m_procedure, line, QStringLiteral(ADDROVEX_SUPPORT_EMAIL)),
                      platform::Buttons::Ok, platform::Icon::Exclamation, QStringLiteral("Application Error"));
}

QString Steps::describe(std::exception_ptr failure)
{
    // Rethrowing lets the catch clauses sort by type, so failure must not be null. bad_alloc
    // derives from std::exception and has to be caught before it to get its own text.
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const platform::Failure& f) {
        return f.description();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected failure");
    }
}

} // namespace platform
