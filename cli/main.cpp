#include "BuildConfig.h"
#include "cli/CliOptions.h"
#include "cli/ContactsRun.h"
#include "cli/FolderReading.h"
#include "cli/JsonRows.h"
#include "cli/PartialResults.h"
#include "cli/PeopleOptions.h"
#include "cli/ProgressLine.h"
#include "cli/ResultFiles.h"
#include "extract/Engine.h"
#include "extract/MailKinds.h"
#include "extract/PeopleMarks.h"
#include "extract/Readers.h"
#include "extract/RunHarvest.h"
#include "extract/ThoroughHarvest.h"
#include "inputs/MailFileNames.h"
#include "inputs/PathArguments.h"
#include "platform/PathBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

void writeError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

/// "cannot read" and the problem, with its control characters escaped: a path may hold a raw CR.
void writeProblem(const QString& problem, bool terminal)
{
    writeError((terminal ? QStringLiteral("\r\033[K") : QString()) + QStringLiteral("addrovex-cli: cannot read ") +
               platform::PrintablePath(problem) + QStringLiteral("\n"));
}

/// One line per address on standard output, written as it is found; a source name cannot break its line.
class PrintedResults : public extract::ResultSink
{
public:
    PrintedResults(bool withSource, bool withField, char rowEnd = '\n')
        : m_withSource(withSource), m_withField(withField), m_rowEnd(rowEnd)
    {
    }
    void add(const QString& messagePath, const QString& address, const QString& field) override
    {
        QByteArray line;
        if (m_withSource)
            line = platform::PathBytes(platform::ListedPath(messagePath)) + '\t';
        line += address.toUtf8();
        if (m_withField)
            line += '\t' + field.toUtf8();
        line += m_rowEnd;
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    void finish() override
    {
        std::fflush(stdout);
    }

private:
    bool m_withSource;
    bool m_withField;
    char m_rowEnd;
};

/// Where printed rows go: text lines or JSON objects, each ended by a line feed or a NUL.
std::unique_ptr<extract::ResultSink> printedRows(const cli::CliOptions& options)
{
    const char rowEnd = options.nullEnded ? '\0' : '\n';
    if (cli::PrintsJsonRows(options))
        return std::make_unique<cli::JsonRows>(options.thorough, rowEnd);
    return std::make_unique<PrintedResults>(options.withSource, options.showField, rowEnd);
}

/// How the options read messages, as a partial file records it.
QString readingOf(const cli::CliOptions& options)
{
    if (options.thorough)
        return QStringLiteral("thorough");
    return options.isolated ? QStringLiteral("isolated") : QStringLiteral("converter");
}

/// A mail file of many messages at least this large is split among all shards instead of going to one; one given
/// alone is split whatever its size. Every shard decides alike from the inputs and their sizes.
constexpr qint64 SplitBytes = qint64(256) << 20;

/// The inputs whose messages every shard reads a part of, by position; none for a shard of one, or a reading
/// that reads no mail files.
std::vector<cli::SplitInput> splitInputs(const cli::CliOptions& options, const QStringList& inputs)
{
    std::vector<cli::SplitInput> split;
    if (!options.thorough || options.shardCount < 2)
        return split;
    for (qsizetype p = 0; p < inputs.size(); ++p) {
        const extract::PartedFile kind = extract::partedFile(inputs.at(p));
        if (kind == extract::PartedFile::No)
            continue;
        const qint64 bytes = QFileInfo(inputs.at(p)).size();
        if (inputs.size() == 1 || bytes >= SplitBytes)
            split.push_back({p, kind == extract::PartedFile::Mbox, bytes});
    }
    return split;
}

/// The number N of a message named FILE//#N, or 0.
qint64 messageNumber(const QString& source)
{
    const qsizetype hash = source.lastIndexOf(QStringLiteral("//#"));
    return hash < 0 ? 0 : std::max<qint64>(QStringView(source).mid(hash + 3).toLongLong(), 0);
}

/// The thorough reading the options ask for; of the mail files partOf names, only that part.
extract::InputReader readingWith(const cli::CliOptions& options,
                                 std::function<files::FilePart(const QString& path)> partOf)
{
    extract::InputReader read = partOf ? extract::thoroughReader(std::move(partOf)) : extract::thoroughReader();
    if (options.maxRecipients)
        read = extract::limitRecipients(std::move(read), *options.maxRecipients);
    return read;
}

/// --shard and --partial: reads this shard's inputs and writes their findings, undeduplicated, for --merge;
/// with --resume, goes on after the last batch the partial file holds.
int runShard(const cli::CliOptions& options,
             const inputs::ExpandedInputs& inputs,
             extract::EngineSettings settings,
             cli::ProgressLine& progress)
{
    cli::PartialHeader header;
    header.shardIndex = options.shardIndex;
    header.shardCount = options.shardCount;
    header.reading = readingOf(options);
    header.inputs = inputs.messages.size();
    header.inputsDigest = cli::InputsDigest(inputs.messages);
    header.inputProblems = inputs.problems;
    header.split = splitInputs(options, inputs.messages);

    cli::PartialWriter partial(*options.partialFile, header, options.resume);
    if (const QString failure = partial.openError(); !failure.isEmpty()) {
        writeError(QStringLiteral("addrovex-cli: ") + failure + QStringLiteral("\n"));
        return 3;
    }
    // Every shard meets the arguments that could not be expanded; the first one counts them.
    const bool namesInputProblems = options.shardIndex == 0 && !inputs.problems.isEmpty();
    if (partial.complete())
        return partial.keptProblems() > 0 || namesInputProblems ? 1 : 0;

    // Position p belongs to shard p mod N; a mail file holding many messages is one position, unless it is split.
    // Those before the resume point are in the file already.
    const cli::ResumePoint resume = partial.resumePoint();
    QStringList mine;
    std::vector<qint64> positions;
    QHash<QString, files::FilePart> parts;
    size_t split = 0;
    for (qsizetype p = 0; p < inputs.messages.size(); ++p) {
        while (split < header.split.size() && header.split[split].position < p)
            ++split;
        const bool splitHere = split < header.split.size() && header.split[split].position == p;
        if ((!splitHere && p % options.shardCount != options.shardIndex) || p < resume.position)
            continue;
        files::FilePart part;
        if (splitHere)
            part = {std::uint32_t(options.shardIndex), std::uint32_t(options.shardCount)};
        if (p == resume.position) {
            part.resumeAt = std::uint64_t(resume.at);
            part.numberedFrom = std::uint64_t(resume.numbered);
        }
        if (!part.whole())
            parts.insert(inputs.messages.at(p), part);
        mine.append(inputs.messages.at(p));
        positions.push_back(p);
    }
    if (options.thorough && !parts.isEmpty())
        settings.read = readingWith(options, [parts](const QString& path) { return parts.value(path); });
    // The reading is told its part by path: a file listed twice is resumed from its start, never inside.
    QSet<QString> listedTwice;
    {
        QSet<QString> seen;
        for (const QString& path : std::as_const(mine)) {
            if (seen.contains(path))
                listedTwice.insert(path);
            seen.insert(path);
        }
    }

    const auto problems = settings.problem;
    qint64 current = -1;
    const extract::RunSummary summary =
        extract::readInOrder(mine, settings, [&](int input, extract::MessageFindings&& findings) {
            progress.message();
            if (!findings.problem.isEmpty())
                problems(findings.problem);
            const qint64 position = positions[size_t(input)];
            // A batch ends where a reading can go on: between inputs, or after a message of a mail file that
            // says where the next one starts.
            if (position != current) {
                current = position;
                if (partial.batchFull())
                    partial.checkpoint({position, 0, 0});
            }
            partial.add(position, findings);
            if (findings.resumeAt >= 0 && partial.batchFull() && !listedTwice.contains(mine.at(input)))
                partial.checkpoint({position, findings.resumeAt, messageNumber(findings.source)});
        });
    progress.clear();
    if (const QString failure = partial.commit(); !failure.isEmpty()) {
        writeError(QStringLiteral("addrovex-cli: ") + failure + QStringLiteral("\n"));
        return 3;
    }
    return summary.problems > 0 || partial.keptProblems() > 0 || namesInputProblems ? 1 : 0;
}

extract::EngineSettings engineSettings(const cli::CliOptions& options)
{
    extract::EngineSettings settings;
    if (options.thorough) {
        settings.read = readingWith(options, {});
        settings.key = extract::thoroughAddressKey;
        settings.threads = std::max(1, QThread::idealThreadCount());
        settings.readTogether = extract::mayReadTogether;
    } else if (options.isolated) {
        settings.read = extract::isolatedReader();
    } else {
        settings.read = extract::converterReader();
        settings.threads = std::max(1, QThread::idealThreadCount());
    }
    return settings;
}

void showProgress(extract::EngineSettings& settings, cli::ProgressLine& progress)
{
    settings.progress = [&progress](int number, int count, const QString& path) {
        progress.input(number, count, path);
    };
    settings.problem = [&progress](const QString& problem) {
        progress.printAbove(QStringLiteral("addrovex-cli: cannot read ") + platform::PrintablePath(problem) +
                            QStringLiteral("\n"));
    };
}

/// A plain run printing its results: the list files are read and the folders searched while the workers read the
/// first messages named. What the search leaves out is named on standard error from the harvesting thread, before
/// the next input. Nothing is printed before every argument and list line has been looked at: the first path that
/// refuses (a mail file this kind of run does not read) ends the run, unprinted, and is given back in refused.
int overlappedRun(const cli::CliOptions& options,
                  cli::PeopleOptions& people,
                  const QString& folderPatterns,
                  const std::function<bool(const QString& path)>& refuses,
                  QString& refused)
{
    extract::EngineSettings settings = engineSettings(options);
    cli::ProgressLine progress(!options.quiet && isatty(STDERR_FILENO) == 1);
    showProgress(settings, progress);
    std::atomic<bool> stop = false;
    settings.stop = &stop;

    std::mutex leftOutMutex;
    QStringList leftOut;
    qsizetype inputProblems = 0;
    const auto nameLeftOut = [&] {
        QStringList named;
        {
            std::lock_guard lock(leftOutMutex);
            named.swap(leftOut);
        }
        inputProblems += named.size();
        for (const QString& problem : std::as_const(named))
            settings.problem(problem);
    };

    // Written by the producer until every argument has been looked at, then read by the harvest.
    std::promise<void> planned;
    std::future<void> plannedKnown = planned.get_future();
    QStringList listProblems;
    std::optional<bool> mayHarvest;
    const auto cleared = [&] {
        if (!mayHarvest) {
            plannedKnown.wait();
            mayHarvest = refused.isEmpty();
            if (*mayHarvest) {
                // The list files that could not be read are named first, as every other kind of run does.
                inputProblems += listProblems.size();
                for (const QString& problem : std::as_const(listProblems))
                    settings.problem(problem);
            } else {
                stop = true;
            }
        }
        return *mayHarvest;
    };
    const auto progressOnly = settings.progress;
    settings.progress = [&](int number, int count, const QString& path) {
        if (!cleared())
            return;
        nameLeftOut();
        progressOnly(number, count, path);
    };

    const std::unique_ptr<extract::ResultSink> printed = printedRows(options);
    // What is left out is known only once every message has been read: the rows wait for the end then.
    std::optional<extract::SievedSink> sieved;
    if (people.sieves())
        sieved.emplace(*printed, people.marks(), people.sieve());
    extract::RunHarvest harvest(sieved ? static_cast<extract::ResultSink&>(*sieved) : *printed, settings.key,
                                settings.problem);
    settings.read = cli::ReadingFoldersToo(settings.read, folderPatterns);
    // The in-process reader names a message it cannot open in the folder search's own words ("PATH: Permission
    // denied", "PATH: not a regular file"), so the search need not open each one first. The carried converter and
    // the mail readers put it in words of their own.
    const inputs::RegularFiles regularFiles =
        options.thorough || options.isolated ? inputs::RegularFiles::Opened : inputs::RegularFiles::Trusted;
    extract::readInOrder(
        [&](const std::function<void(const QString&)>& add) {
            // Listed messages go to the workers as they are read, up to the first path that needs a look (a
            // folder, say): from there on paths wait until every one has been checked, so that a refused path
            // is found before any folder is searched.
            inputs::PlannedInputs later;
            {
                const auto known = qScopeGuard([&] { planned.set_value(); });
                inputs::planEachInput(options.paths, [&](inputs::PlannedInputs::Entry&& entry) {
                    if (entry.kind == inputs::PlannedInputs::Kind::Problem) {
                        listProblems.append(entry.text);
                    } else if (refuses(entry.text)) {
                        refused = entry.text;
                        return false;
                    } else if (later.entries.empty() && inputs::handedOnByName(entry.text, folderPatterns)) {
                        add(entry.text);
                    } else {
                        later.entries.push_back(std::move(entry));
                    }
                    return true;
                });
            }
            if (!refused.isEmpty())
                return;
            inputs::expandPlanned(
                later, folderPatterns, add,
                [&](const QString& problem) {
                    std::lock_guard lock(leftOutMutex);
                    leftOut.append(problem);
                },
                inputs::NamedMessages::HandedOn, regularFiles);
        },
        settings,
        [&](int, extract::MessageFindings&& findings) {
            if (!cleared())
                return;
            progress.message();
            harvest.take(findings);
        });
    if (!cleared()) {
        progress.clear();
        return 2;
    }
    nameLeftOut();
    harvest.finish();
    progress.clear();
    return harvest.problems() > 0 || inputProblems > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QCoreApplication::setApplicationName(QStringLiteral("Addrovex"));

    // From the bytes: Qt's decoding would lose those of a name that is not valid UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(platform::PathFromBytes(QByteArray(argv[i])));
    const cli::ParseResult parsed = cli::ParseArguments(arguments);
    if (parsed.options.version) {
        std::fputs("addrovex-cli " ADDROVEX_VERSION "\n", stdout);
        return 0;
    }
    if (parsed.options.help) {
        std::fputs(cli::UsageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        writeError(cli::UsageErrorText(platform::PrintablePath(parsed.error)));
        return 2;
    }
    cli::CliOptions options = parsed.options;
    options.thorough = options.thorough || options.contacts; // people are read from every part
    cli::PeopleOptions people;
    if (options.thorough) {
        if (const QString error = people.load(options, QCoreApplication::applicationDirPath()); !error.isEmpty()) {
            writeError(cli::UsageErrorText(platform::PrintablePath(error)));
            return 2;
        }
        if (!people.warning().isEmpty() && (options.contacts || people.sieves()))
            writeError(QStringLiteral("addrovex-cli: ") + platform::PrintablePath(people.warning()) +
                       QStringLiteral("\n"));
    }

    // A merge checks its partial files whole before anything is printed or written.
    cli::PartialMerge merge;
    if (options.merge) {
        if (const QString error = merge.check(options.paths); !error.isEmpty()) {
            writeError(QStringLiteral("addrovex-cli: ") + platform::PrintablePath(error) + QStringLiteral("\n"));
            return 2;
        }
        const QString reading = merge.header().reading;
        if ((options.thorough || options.isolated) && reading != readingOf(options)) {
            writeError(
                cli::UsageErrorText(QStringLiteral("the partial files were not made with ") +
                                    (options.thorough ? QStringLiteral("--thorough") : QStringLiteral("--isolated"))));
            return 2;
        }
        options.thorough = reading == QLatin1String("thorough");
        if (options.showField && !options.thorough) {
            writeError(
                cli::UsageErrorText(QStringLiteral("--show-field goes with partial files made with --thorough")));
            return 2;
        }
    }

    const QString folderPatterns = inputs::messageFilePatterns(options.thorough).join(QLatin1Char(';'));
    const auto needsThorough = [&](const QString& path) {
        return !options.thorough && inputs::isOtherMailFileName(path);
    };
    const auto refuseMailFile = [](const QString& path) {
        writeError(
            cli::UsageErrorText(platform::PrintablePath(path) +
                                QStringLiteral(": .eml, .emlx, mbox, .pst and .ost files are read with --thorough")));
        return 2;
    };
    // A plain run searches its folders while the workers read the first messages it found. A shard needs the
    // whole list first, and result files must be checked against every input before anything is read.
    const bool toFiles = options.outputFile || options.xlsxFile;
    if (!options.merge && !options.partialFile && !toFiles && !options.contacts) {
        // A folder search under the plain run's patterns finds only message files: the named paths say it all.
        // The name decides first: only the rare path named like a mail file is looked at.
        QString refused;
        const int status = overlappedRun(
            options, people, folderPatterns,
            [&](const QString& path) { return needsThorough(path) && !inputs::isFolder(path); }, refused);
        return refused.isEmpty() ? status : refuseMailFile(refused);
    }

    const inputs::ExpandedInputs inputs = options.merge ? inputs::ExpandedInputs{{}, merge.header().inputProblems}
                                                        : inputs::expandInputs(options.paths, folderPatterns);
    for (const QString& path : inputs.messages) {
        if (needsThorough(path))
            return refuseMailFile(path);
    }
    if (const QString conflict = cli::ResultTargetConflict(options, inputs.messages); !conflict.isEmpty()) {
        writeError(QStringLiteral("addrovex-cli: ") + conflict + QStringLiteral("\n")); // its paths are escaped
        return 2;
    }
    if (!options.partialFile || options.shardIndex == 0) {
        for (const QString& problem : inputs.problems)
            writeProblem(problem, false);
    }

    extract::EngineSettings settings = engineSettings(options);
    cli::ProgressLine progress(!options.merge && !options.quiet && isatty(STDERR_FILENO) == 1);
    showProgress(settings, progress);
    if (options.partialFile)
        return runShard(options, inputs, settings, progress);

    if (options.contacts) {
        QString mergeError;
        const cli::ContactsOutcome outcome =
            cli::RunContacts(options, people, [&](extract::ResultSink& sink) -> std::optional<int> {
                if (!options.merge)
                    return extract::extractAll(inputs.messages, settings, sink).problems;
                extract::RunHarvest harvest(sink, settings.key, settings.problem);
                mergeError = merge.read([&](extract::MessageFindings&& findings) { harvest.take(findings); });
                if (!mergeError.isEmpty())
                    return std::nullopt;
                harvest.finish();
                return harvest.problems();
            });
        progress.clear();
        if (!outcome.harvested) {
            writeError(QStringLiteral("addrovex-cli: ") + platform::PrintablePath(mergeError) + QStringLiteral("\n"));
            return 2;
        }
        if (!outcome.writeFailure.isEmpty()) {
            writeError(QStringLiteral("addrovex-cli: cannot write ") + platform::PrintablePath(outcome.writeFailure) +
                       QStringLiteral("\n"));
            return 3;
        }
        return outcome.unreadable > 0 || !inputs.problems.isEmpty() ? 1 : 0;
    }

    // With --output or --xlsx the results go into those files only, written once the run has ended. A run and a
    // merge of partial files harvest alike, so both print and write the same.
    const std::unique_ptr<extract::ResultSink> printed = printedRows(options);
    cli::ResultRows kept(options.withSource, options.showField);
    extract::ResultSink& rows = toFiles ? static_cast<extract::ResultSink&>(kept) : *printed;
    std::optional<extract::SievedSink> sieved;
    if (people.sieves())
        sieved.emplace(rows, people.marks(), people.sieve());
    extract::RunHarvest harvest(sieved ? static_cast<extract::ResultSink&>(*sieved) : rows, settings.key,
                                settings.problem);
    if (options.merge) {
        if (const QString error = merge.read([&](extract::MessageFindings&& findings) { harvest.take(findings); });
            !error.isEmpty()) {
            writeError(QStringLiteral("addrovex-cli: ") + platform::PrintablePath(error) + QStringLiteral("\n"));
            return 2;
        }
    } else {
        extract::readInOrder(inputs.messages, settings, [&](int, extract::MessageFindings&& findings) {
            progress.message();
            harvest.take(findings);
        });
    }
    harvest.finish();
    progress.clear();
    if (toFiles) {
        const QStringList failures = cli::WriteResultFiles(options, kept.rows());
        for (const QString& failure : failures)
            writeError(QStringLiteral("addrovex-cli: ") + platform::PrintablePath(failure) + QStringLiteral("\n"));
        if (!failures.isEmpty())
            return 3;
    }
    return harvest.problems() > 0 || !inputs.problems.isEmpty() ? 1 : 0;
}
