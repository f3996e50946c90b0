#include "BuildConfig.h"
#include "cli/CliOptions.h"
#include "cli/ContactsRun.h"
#include "cli/InputPaths.h"
#include "cli/ResultFiles.h"
#include "extract/Engine.h"
#include "extract/ThoroughHarvest.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void writeError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

/// One line per address on standard output, written as it is found.
class PrintedResults : public extract::ResultSink
{
public:
    PrintedResults(bool withSource, bool withField) : m_withSource(withSource), m_withField(withField) {}
    void add(const QString& messagePath, const QString& address, const QString& field) override
    {
        QByteArray line;
        if (m_withSource)
            line = QFile::encodeName(messagePath) + '\t';
        line += address.toUtf8();
        if (m_withField)
            line += '\t' + field.toUtf8();
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    void finish() override
    {
        std::fflush(stdout);
    }

private:
    bool m_withSource;
    bool m_withField;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QCoreApplication::setApplicationName(QStringLiteral("Addrovex"));

    const cli::ParseResult parsed = cli::ParseArguments(QCoreApplication::arguments().mid(1));
    if (parsed.options.version) {
        std::fputs("addrovex-cli " ADDROVEX_VERSION "\n", stdout);
        return 0;
    }
    if (parsed.options.help) {
        std::fputs(cli::UsageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        writeError(QStringLiteral("addrovex-cli: ") + parsed.error + QStringLiteral("\n") + cli::UsageText());
        return 2;
    }
    const cli::CliOptions& options = parsed.options;

    const cli::ExpandedInputs inputs = cli::ExpandInputs(options.paths);
    for (const QString& problem : inputs.problems)
        writeError(QStringLiteral("addrovex-cli: cannot read ") + problem + QStringLiteral("\n"));

    extract::EngineSettings settings;
    if (options.thorough || options.contacts) {
        settings.read = extract::ThoroughReader();
        settings.key = extract::ThoroughAddressKey;
        settings.threads = std::max(1, QThread::idealThreadCount());
    } else if (options.isolated) {
        settings.read = extract::IsolatedReader();
    } else {
        settings.read = extract::ConverterReader();
        settings.threads = std::max(1, QThread::idealThreadCount());
    }
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal) {
        settings.progress = [](int number, int count, const QString& path) {
            writeError(QStringLiteral("\r\033[K[%1/%2] %3").arg(number).arg(count).arg(path));
        };
    }
    settings.problem = [terminal](const QString& problem) {
        writeError((terminal ? QStringLiteral("\r\033[K") : QString()) + QStringLiteral("addrovex-cli: cannot read ") +
                   problem + QStringLiteral("\n"));
    };

    if (options.contacts) {
        const cli::ContactsOutcome outcome = cli::RunContacts(options, inputs.messages, settings);
        if (terminal)
            writeError(QStringLiteral("\r\033[K"));
        if (!outcome.writeFailure.isEmpty()) {
            writeError(QStringLiteral("addrovex-cli: cannot write ") + outcome.writeFailure + QStringLiteral("\n"));
            return 3;
        }
        return outcome.unreadable > 0 || !inputs.problems.isEmpty() ? 1 : 0;
    }

    // With --output or --xlsx the results go into those files only, written once the run has ended.
    const bool toFiles = options.outputFile || options.xlsxFile;
    PrintedResults printed(options.withSource, options.showField);
    cli::ResultRows kept(options.withSource, options.showField);
    const int unreadable =
        extract::ExtractAll(inputs.messages, settings, toFiles ? static_cast<extract::ResultSink&>(kept) : printed)
            .problems;
    if (terminal)
        writeError(QStringLiteral("\r\033[K"));
    if (toFiles) {
        const QStringList failures = cli::WriteResultFiles(options, kept.rows());
        for (const QString& failure : failures)
            writeError(QStringLiteral("addrovex-cli: ") + failure + QStringLiteral("\n"));
        if (!failures.isEmpty())
            return 3;
    }
    return unreadable > 0 || !inputs.problems.isEmpty() ? 1 : 0;
}
