// The real-world .eml and mbox files beside the checkout against an independent reading of them with Python's
// email and mailbox modules (bench/mail_oracle.py).
//
// Compared per message: the set of addresses (letter case ignored) of the people-naming header fields of each
// top-level message. Sets rather than multisets: the extraction keeps each address once whatever the count, and
// the two readers disagree on how often a malformed list repeats an entry, which says nothing about the harvest.
#include "reading/files/RegularFile.h"
#include "reading/mail/MailFile.h"
#include "reading/mail/MboxHead.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTest>

namespace {

// One excused disagreement, found by allowed(). Entries are told apart by their address in
// AllowList, which is how the test records the ones it needed.
struct Allowed
{
    const char* file;    ///< relative to the corpus folder
    const char* message; ///< "" for every message of the file and its message count
    const char* reason;
};

// Differences that are the independent reading's fault.
const Allowed AllowList[] = {
    {"eml/apache-tika/testRFC822_oddfrom.eml", "",
     "From holds a phrase and no address; Python returns the phrase as the address"},
    {"eml/enmime/malformed-multiple-address-header-values.raw.eml", "",
     "two mailboxes without a comma between them; Python keeps only the first"},
    {"eml/mikel-mail/example13.eml", "",
     "\"From  :\" with blanks before the colon (obsolete syntax) opens the file; Python reads no header at all"},
    {"eml/spamscope-mail-parser/mail_test_15.eml", "",
     "an unquoted display name that is an address; Python takes the name for the address in <>"},
    {"eml/spamscope-mail-parser/mail_test_19.eml", "",
     "unquoted display names that are addresses; Python takes each name for the address in <>"},
    {"mbox/mimekit/content-length.mbox", "#7",
     "From: develop!nextmime@ebony@sblab.att.com has two @; Python gives no address, GMime the first mailbox"},
    {"mbox/mimekit/unmunged.mbox", "",
     "starts with a UTF-8 byte-order mark, which Python's mailbox does not skip: it misses the first message"},
};

// Returns the first entry for the file that covers the message, or null. An entry for "#7" excuses
// that message alone, while one with an empty message covers the whole file. The loop must bind by
// reference, since the returned pointer has to outlive the call.
const Allowed* allowed(const QString& file, const QString& message)
{
    for (const auto& a : AllowList) {
        if (file == a.file && (!*a.message || message == a.message))
            return &a;
    }
    return nullptr;
}

// The environment variable wins over the path compiled in, and an empty value counts as unset.
QString corpusFolder()
{
    const QByteArray fromEnvironment = qgetenv("ADDROVEX_MAIL_CORPUS");
    return fromEnvironment.isEmpty() ? QStringLiteral(ADDROVEX_MAIL_CORPUS) : QString::fromLocal8Bit(fromEnvironment);
}

// Gathers our side of the comparison. Only structured pieces count, and a source with a '/' is
// left out so that the set stays with the top-level message, as the Python side does. Lower case
// here must match the lowering of the expected addresses, or equal sets would differ.
QSet<QString> headerAddresses(const mail::MailMessage& message)
{
    QSet<QString> out;
    for (const auto& p : message.pieces) {
        if (p.structured && p.source.find('/') == std::string::npos)
            out.insert(QString::fromStdString(p.text).toLower());
    }
    return out;
}

// Sorted because QSet has no fixed order; without it the same difference could print differently
// from run to run.
QString listed(QSet<QString> set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(", ");
}

} // namespace

class TestMailCorpus : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithPython()
    {
        const QDir corpus(corpusFolder());
        // One of the two folders is enough to run; the test is skipped only when both are absent.
        if (!corpus.exists("eml") && !corpus.exists("mbox"))
            QSKIP(qPrintable("no mail corpus at " + corpus.path() + " (eml/, mbox/): nothing to compare"));

        QProcess oracle;
        oracle.start("python3",
                     {QStringLiteral(ADDROVEX_MAIL_ORACLE), corpus.filePath("eml"), corpus.filePath("mbox")});
        // The limit is in milliseconds, so four minutes for the whole corpus. The wait also fails
        // when python3 cannot be started.
        QVERIFY2(oracle.waitForFinished(240000), "the Python reading did not finish");
        QCOMPARE(oracle.exitStatus(), QProcess::NormalExit);
        // The exit code means something only after a normal exit, hence the check before this one.
        QVERIFY2(oracle.exitCode() == 0, oracle.readAllStandardError().constData());

        int files = 0, messages = 0, differences = 0;
        // Holds entries, not messages: an entry that excuses three messages of a file is counted
        // once in the summary.
        QSet<const Allowed*> used;
        // The script prints one JSON record per line and per file; the piece after the final line
        // feed is empty and skipped.
        for (const QByteArray& line : oracle.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            const QString path = record["file"].toString();
            // Made relative to the corpus so that it can match the paths in AllowList.
            const QString file = corpus.relativeFilePath(path);
            QVERIFY2(!record.contains("error"), qPrintable(file + ": Python cannot read it"));
            const QJsonArray expected = record["messages"].toArray();

            std::vector<mail::MailMessage> got;
            QStringList problems;
            const auto onMessage = [&](mail::MailMessage&& m) { got.push_back(std::move(m)); };
            const auto onProblem = [&](const std::string& p) { problems << QString::fromStdString(p); };
            const std::string error = record["kind"].toString() == "mbox"
                                          ? mail::readMbox(path.toStdString(), onMessage, onProblem)
                                          : mail::readEml(path.toStdString(), onMessage, onProblem);
            ++files;
            QVERIFY2(error.empty(), qPrintable(file + ": " + QString::fromStdString(error)));
            QVERIFY2(problems.isEmpty(), qPrintable(file + ": " + problems.join("; ")));

            // Messages are paired by position, which makes no sense once the counts differ. Only a
            // whole-file entry can excuse that, because an empty message name never equals one
            // like "#7"; the file's messages are then not compared.
            if (got.size() != size_t(expected.size())) {
                const Allowed* a = allowed(file, QString());
                QVERIFY2(
                    a, qPrintable(
                           QString("%1: %2 messages, Python reads %3").arg(file).arg(got.size()).arg(expected.size())));
                used.insert(a);
                continue;
            }
            for (qsizetype i = 0; i < expected.size(); ++i) {
                ++messages;
                QSet<QString> theirs;
                for (const auto& address : expected[i].toArray())
                    theirs.insert(address.toString().toLower());
                const QSet<QString> ours = headerAddresses(got[size_t(i)]);
                if (ours == theirs)
                    continue;
                const QString name = QString::fromStdString(got[size_t(i)].name);
                if (const Allowed* a = allowed(file, name)) {
                    used.insert(a);
                    continue;
                }
                // Counted rather than failed at once, so that one run reports the differences of
                // the whole corpus; the check after the loop fails the test.
                ++differences;
                qWarning("%s %s: only ours {%s}, only Python's {%s}", qPrintable(file), qPrintable(name),
                         qPrintable(listed(ours - theirs)), qPrintable(listed(theirs - ours)));
            }
        }
        qInfo("%d files, %d messages compared; %d allowed differences", files, messages, int(used.size()));
        // Without this, a script that printed no records would pass with zero differences.
        QVERIFY(files > 0);
        QCOMPARE(differences, 0);
        // An entry no difference needs any more is stale; say so without failing where the corpus differs.
        for (const auto& a : AllowList) {
            // The loop variable must be a reference, as a copy's address would never be in the
            // set. This is reached only when the checks above have passed.
            if (!used.contains(&a))
                qWarning("allow-list entry not needed: %s %s", a.file, a.message);
        }
    }

    /// Every mbox of the corpus read in parts gives the whole reading's messages, in order, each once: the parts
    /// find message starts where the whole reading does, "From " lines in bodies included.
    void partsOfEachMbox()
    {
        const QDir corpus(corpusFolder() + QStringLiteral("/mbox"));
        if (!corpus.exists())
            QSKIP(qPrintable("no mail corpus at " + corpus.path()));
        QDirIterator it(corpus.path(), QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const std::string path = it.next().toStdString();
            // Files not recognised as mbox are passed over and do not add to the count checked at
            // the end.
            if (!mail::looksLikeMbox(path))
                continue;
            std::string problem;
            // One descriptor serves the whole reading and the ten part readings (2 + 3 + 5), so no
            // reading may depend on where the one before left the file position.
            const files::FileDescriptor file(files::openRegularFile(path, problem));
            QVERIFY(file.get() >= 0);
            // Turns one reading into comparable lines. A part numbers its messages from #1, so the
            // count from earlier parts is added: after a part with three messages, the next part's
            // #1 becomes #4. The next value is not adjusted and must already agree with the whole
            // reading. Problems go into the same list, so they are compared as well.
            const auto read = [&](const files::FilePart& part, std::uint64_t numberedBefore) {
                QStringList messages;
                mail::readMbox(
                    file.get(),
                    [&](mail::MailMessage&& m) {
                        messages << QStringLiteral("#%1 to %2, %3 pieces")
                                        .arg(std::stoull(m.name.substr(1)) + numberedBefore)
                                        .arg(m.next)
                                        .arg(m.pieces.size());
                    },
                    [&](const std::string& p) { messages << QString::fromStdString(p); }, part);
                return messages;
            };
            const QStringList whole = read({}, 0);
            for (std::uint32_t count : {2u, 3u, 5u}) {
                QStringList joined;
                // Parts must be read in ascending order: the size of joined before each call is
                // the number of messages already seen, and the joined list is compared in order.
                for (std::uint32_t index = 0; index < count; ++index)
                    joined += read({index, count}, std::uint64_t(joined.size()));
                QVERIFY2(joined == whole, qPrintable(it.fileName() + QStringLiteral(" in %1 parts").arg(count)));
            }
            ++files;
        }
        // A folder where no file was recognised fails here instead of passing with nothing
        // compared.
        QVERIFY(files > 0);
    }
};

QTEST_GUILESS_MAIN(TestMailCorpus)
#include "TestMailCorpus.moc"
