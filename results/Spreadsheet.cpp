#include "results/Spreadsheet.h"

#include "platform/Failure.h"
#include "platform/Settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace results {

const QString Spreadsheet::ProgramSetting = QStringLiteral("SpreadsheetProgram");

Spreadsheet::Spreadsheet(const platform::Settings& settings) : m_settings(settings) {}

QString Spreadsheet::find() const
{
    const QString named = m_settings.value(ProgramSetting, QString()).trimmed();
    return QStandardPaths::findExecutable(named.isEmpty() ? QStringLiteral("soffice") : named);
}

void Spreadsheet::openAsNewWorkbook(const QString& program, const QString& workbook)
{
    // "-n" opens the file as a template: the user gets an untitled document, and the file itself is only read.
    // Arguments go to the program as they are; no shell sees them.
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--calc"), QStringLiteral("-n"), workbook});
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw platform::Failure(QStringLiteral("Cannot start ") + program + QStringLiteral(": ") +
                                process.errorString());
}

} // namespace results
