#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

/// What a finished run of a program gave: its exit status (-1 when it crashed or did not end within a minute),
/// its standard output as bytes and its standard error as text.
struct ProgramRun
{
    int status = -1;
    QByteArray output;
    QString errors;
};

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace testing
