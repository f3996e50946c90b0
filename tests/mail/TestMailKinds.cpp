/*
 * Checks how mail files are recognised, read and refused, by writing small files into a temporary
 * folder and comparing what the readers deliver with fixed lists. Table-driven tests pair a _data
 * slot with the slot that runs once per row. A path is known only once the folder exists, so
 * tables write FILE for it and the test puts the path in before comparing. readAll() flattens the
 * deliveries of readOtherMailFile() into strings, while the FIFO and NUL tests go through
 * thoroughReader(). The folder is shared by all tests, so files of earlier tests are still there
 * when later ones run.
 */
#include "CfbBuilder.h"
#include "extract/MailKinds.h"
#include "extract/Readers.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first message has an address in its header and one in its body, the second only one in its
// To field, so a full read gives three findings from two messages.
const QByteArray TwoMessages = "From x\nFrom: Ann <ann@example.com>\n\nsee body@example.com\n\n"
                               "From y\nTo: bob@example.com\n\nbye\n";

/// "source|address|field" per finding, and "source|problem" per problem, in delivery order.
QStringList readAll(const QString& path, bool* handled = nullptr, int acceptOnly = -1)
{
    // Within one delivery the findings come before the problem; a problem listed ahead of findings
    // was therefore delivered on its own, earlier.
    QStringList out;
    int delivered = 0;
    const bool h = extract::readOtherMailFile(path, [&](extract::MessageFindings&& f) {
        for (const auto& found : f.found)
            out << f.source + "|" + found.address + "|" + found.field;
        if (!f.problem.isEmpty())
            out << f.source + "|" + f.problem;
        // A negative acceptOnly accepts everything. Otherwise the answer turns false at delivery
        // number acceptOnly, whose findings are already in the list: with 1, the first message is
        // kept and the reader is told to stop.
        return acceptOnly < 0 || ++delivered < acceptOnly;
    });
    if (handled)
        *handled = h;
    return out;
}

/// Removes a file by its bytes: the temporary folder's own clean-up cannot name a file that is not valid UTF-8.
struct Unlink
{
    QByteArray name;
    // Runs on early returns too, so a failing check does not leave the file behind. The result of
    // unlink is ignored because the file may never have been created.
    ~Unlink()
    {
        ::unlink(name.constData());
    }
};

} // namespace

// QTest runs the private slots in the order they are declared, on one object; a failing QCOMPARE
// or QVERIFY returns from the slot it stands in.
class TestMailKinds : public QObject
{
    Q_OBJECT

private slots:
    void readsByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected"); // FILE stands for the path

        // The upper-case suffix also checks that extensions are matched without regard to case.
        QTest::newRow(".eml") << "a.EML" << QByteArray("From: Ann <ann@example.com>\n\nsee body@example.com\n")
                              << QStringList{"FILE|ann@example.com|From", "FILE|body@example.com|body"};
        QTest::newRow(".eml with blanks before the From field's colon")
            << "obs.eml" << QByteArray("From  : John <jdoe@machine.example>\nTo    : mary@example.net\n\n")
            << QStringList{"FILE|jdoe@machine.example|From", "FILE|mary@example.net|To"};
        // The leading "From x" line is skipped, and the source stays the bare path: an .eml is one
        // message and gets no //#1.
        QTest::newRow(".eml saved with its From line")
            << "b.eml" << QByteArray("From x\nTo: t@example.com\n\n") << QStringList{"FILE|t@example.com|To"};
        // Messages of a mailbox are told apart by //# and a number counted from 1.
        const QStringList two{"FILE//#1|ann@example.com|From", "FILE//#1|body@example.com|body",
                              "FILE//#2|bob@example.com|To"};
        QTest::newRow(".mbox") << "box.mbox" << TwoMessages << two;
        QTest::newRow("mail folder without an extension") << "Inbox" << TwoMessages << two;
        // Apple Mail: the byte count, the message, a property list whose text is not read.
        const QByteArray emlx = "From: Ann <ann@example.com>\n\nsee body@example.com\n";
        const QByteArray plist = "<?xml version=\"1.0\"?>\n<plist><dict><key>x</key><string>plist@example.com"
                                 "</string></dict></plist>\n";
        const QStringList emlxFound{"FILE|ann@example.com|From", "FILE|body@example.com|body"};
        QTest::newRow(".emlx") << "a.emlx" << QByteArray::number(emlx.size()) + "\n" + emlx + plist << emlxFound;
        QTest::newRow(".partial.emlx, count in blanks and CR LF")
            << "1.partial.emlx"
            << "  " + QByteArray::number(emlx.size()) + " \r\n" + emlx + plist << emlxFound;
        // The first line promises 150 bytes where 50 follow. The problem is delivered first, and
        // the part that is there is still read for its addresses.
        QTest::newRow(".emlx cut short")
            << "short.emlx" << QByteArray::number(emlx.size() + 100) + "\n" + emlx
            << QStringList{QStringLiteral("FILE|FILE: cut short: the message should have %1 bytes, the file holds %2")
                               .arg(emlx.size() + 100)
                               .arg(emlx.size())} +
                   emlxFound;
        // The same message as above without its count line: the first line is then "From: Ann
        // ...", which is no number, and nothing is searched.
        QTest::newRow("no byte count")
            << "nocount.emlx" << emlx
            << QStringList{"FILE|FILE: not a readable mail file: it is no .emlx file: its first line is no byte count"};
        QTest::newRow("not a mail message")
            << "c.eml" << QByteArray("no header here\n")
            << QStringList{"FILE|FILE: not a readable mail file: it is no mail message: it has no header fields"};
        // "From:" with a colon is a header field; an mbox needs "From" followed by a space.
        QTest::newRow("not an mbox")
            << "d.mbox" << QByteArray("From: a@example.com\n\n")
            << QStringList{"FILE|FILE: not a readable mail file: it is no mbox file: it does not start with a "
                           "\"From \" line"};
    }

    void readsByKind()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        const QString path = write(name, bytes);
        bool handled = false;
        // replaceInStrings changes the list in place and returns it. It replaces FILE wherever it
        // stands, twice in a problem line, so no other expected text may contain that word.
        QCOMPARE(readAll(path, &handled), expected.replaceInStrings("FILE", path));
        // A file that is reported as unreadable still counts as handled; false is kept for files
        // that are left to other readers.
        QVERIFY(handled);
    }

    // A Maildir's messages have no suffix, and Apple Mail exports a mailbox as NAME.mbox/mbox.
    void readsMaildirAndAppleMailboxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("handled");
        QTest::newRow("Maildir cur/, flags in the name") << "Mail/cur/1700000001.M1P1.host:2,S" << true;
        QTest::newRow("Maildir new/") << "Mail/new/1700000002.M2P2.host" << true;
        QTest::newRow("Maildir++ folder") << "Mail/.Sent/cur/1700000003.host:2,RS" << true;
        QTest::newRow("cur/ of no Maildir") << "Other/cur/1700000004.host" << false;
        QTest::newRow("a .msg file in a Maildir") << "Mail/cur/m.msg" << false;
        QTest::newRow("a template in a Maildir") << "Mail/cur/t.oft" << false;
        QTest::newRow("Apple Mail mailbox") << "Inbox.mbox/mbox" << true;
    }

    void readsMaildirAndAppleMailboxes()
    {
        QFETCH(QString, name);
        QFETCH(bool, handled);
        // Other gets cur and new but no tmp, and that is the difference its row tests: without all
        // three folders it is no Maildir. The folders are made again for each row, which is
        // harmless because mkpath accepts existing ones.
        for (const char* folder : {"Mail/cur", "Mail/new", "Mail/tmp", "Mail/.Sent/cur", "Mail/.Sent/new",
                                   "Mail/.Sent/tmp", "Other/cur", "Other/new"})
            QVERIFY(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
        const bool mbox = name.endsWith(QLatin1String("/mbox"));
        const QString path = write(name, mbox ? TwoMessages : QByteArray("From: Ann <ann@example.com>\n\nhi\n"));
        bool wasHandled = false;
        const QStringList found = readAll(path, &wasHandled);
        QCOMPARE(wasHandled, handled);
        // An unhandled file has no findings, so first() may only be asked for when the row expects
        // a handled one. In the mailbox the first finding belongs to message 1, hence //#1.
        if (handled)
            QCOMPARE(found.first(), (mbox ? path + "//#1" : path) + "|ann@example.com|From");
    }

    // Mail files are opened by the rules of message files: a FIFO is refused at once, whatever its name says.
    void fifosAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow(".eml") << "pipe.eml";
        QTest::newRow(".mbox") << "pipe.mbox";
        QTest::newRow(".pst") << "pipe.pst";
        QTest::newRow(".ost in upper case") << "pipe.OST";
        QTest::newRow("no extension") << "pipe";
    }

    void fifosAreRefused()
    {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        // mkfifo fails if the name exists, so these names must differ from those of all other
        // tests in the shared folder.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QStringList delivered;
        // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody
        // does here, so a reader that opened it that way would hang the test instead of failing
        // it.
        extract::thoroughReader()(path, [&](extract::MessageFindings&& f) {
            delivered << f.source + "|" + f.problem;
            return true;
        });
        QCOMPARE(delivered, QStringList{path + "|" + path + ": not a regular file"});
    }

    void runWithFifosEnds()
    {
        // FIFOs among the inputs of a run: each is named, and the run goes on to the file after them.
        QStringList arguments{"--thorough"};
        for (const QString name : {"run.eml", "run.mbox", "run.pst", "run"}) {
            arguments << m_dir.filePath(name);
            QCOMPARE(::mkfifo(QFile::encodeName(arguments.last()).constData(), 0600), 0);
        }
        // The ordinary file comes last, so its address in the output proves that the run got past
        // the four FIFOs.
        arguments << write("good.eml", "From: Ann <ann@example.com>\n\nhi\n");
        QProcess cli;
        cli.start(QStringLiteral(ADDROVEX_CLI), arguments);
        // The time limit turns a run that hangs on a FIFO into a failed check.
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), QString("ann@example.com\n"));
        const QStringList errors = QString::fromUtf8(cli.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(errors.size(), 4);
        // Argument 0 is the --thorough option, so error line i belongs to argument i + 1. Only the
        // end of the line is compared, which leaves room for a prefix.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(errors.at(i).endsWith(arguments.at(i + 1) + ": not a regular file"), qPrintable(errors.at(i)));
    }

    // A name that is not valid UTF-8 is opened by its own bytes.
    void namesNotInUtf8_data()
    {
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected"); // FILE stands for the path

        QTest::newRow(".eml") << QByteArray(".eml") << QByteArray("From: Ann <ann@example.com>\n\nhi\n")
                              << QStringList{"FILE|ann@example.com|From"};
        const QStringList two{"FILE//#1|ann@example.com|From", "FILE//#1|body@example.com|body",
                              "FILE//#2|bob@example.com|To"};
        QTest::newRow(".mbox") << QByteArray(".mbox") << TwoMessages << two;
        QTest::newRow("mail folder without an extension") << QByteArray() << TwoMessages << two;
        // Opened: libpff itself says why it is no archive.
        QTest::newRow(".pst") << QByteArray(".pst") << QByteArray("no archive")
                              << QStringList{"FILE|FILE: not a readable .pst or .ost archive: "};
    }

    void namesNotInUtf8()
    {
        QFETCH(QByteArray, suffix);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        // Built as bytes because the name is not valid UTF-8. The space after \xE9 also ends the
        // hex escape, which would otherwise take in any hex digits that follow.
        const QByteArray name = QFile::encodeName(m_dir.path()) + "/caf\xE9 \xFF" + suffix;
        // Declared before the file is created, so that the file goes away even if one of the
        // checks below returns early.
        const Unlink later{name};
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        const QString path = platform::PathFromBytes(name);
        QStringList got = readAll(path);
        expected.replaceInStrings("FILE", path);
        // The text after the prefix comes from libpff and is not fixed here. The cut uses the
        // length of the expected text with the path already in it, so the replacement above must
        // come first.
        if (suffix == ".pst") {
            QCOMPARE(got.size(), 1);
            got.first().truncate(expected.first().size());
        }
        QCOMPARE(got, expected);
    }

    void archiveNotInUtf8()
    {
        // A real archive behind such a name reads as under its own name.
        // The smallest archive of the corpus with an address in it.
        QList<QFileInfo> archives;
        for (QDirIterator it(QStringLiteral(ADDROVEX_PST_CORPUS), {"*.pst"}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            archives << QFileInfo(it.next());
        // Trying the smallest first keeps the search short, as each candidate is read in full.
        std::sort(archives.begin(), archives.end(),
                  [](const QFileInfo& a, const QFileInfo& b) { return a.size() < b.size(); });
        QString archive;
        QStringList expected;
        for (const QFileInfo& info : archives) {
            expected = readAll(info.filePath());
            // Needs at least one address and no line with ": ", the mark of a problem text, so
            // that the comparison below rests on a plain successful read.
            if (!expected.filter("@").isEmpty() && expected.filter(": ").isEmpty()) {
                archive = info.filePath();
                break;
            }
        }
        if (archive.isEmpty())
            QSKIP("no readable .pst archive in the shared corpus (../shared/corpus/pst)");
        const QByteArray name = QFile::encodeName(m_dir.path()) + "/archive \xE9.pst";
        const Unlink later{name};
        // A link avoids copying the archive. Unlink later removes the link itself, since unlink
        // does not follow symbolic links.
        QCOMPARE(::symlink(QFile::encodeName(archive).constData(), name.constData()), 0);
        const QString path = platform::PathFromBytes(name);
        // Apart from the path in the source, both reads must agree line by line.
        expected.replaceInStrings(archive, path);
        QCOMPARE(readAll(path), expected);
    }

    // A NUL inside a header field is no end of it, in a mail file as in a .msg file's transport headers.
    void nulInHeaderFields_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QStringList>("expected"); // address|field|name
        // The length is given because the constructor would otherwise stop at the NUL: 17 bytes up
        // to it, the NUL, 13 for the second address and 2 for CR LF make 33. The NUL separates the
        // two addresses, and both are found.
        QTest::newRow("between two addresses") << QByteArray("To: b@example.com\0c@example.com\r\n", 33)
                                               << QStringList{"b@example.com|To|", "c@example.com|To|"};
        // Here the NUL inside the name comes out as a space, and the To field after it must still
        // be read.
        QTest::newRow("inside a quoted name")
            << QByteArray("From: \"Ann\0Lee\" <ann@example.com>\r\nTo: t@example.com\r\n", 54)
            << QStringList{"ann@example.com|From|Ann Lee", "t@example.com|To|"};
    }

    void nulInHeaderFields()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QStringList, expected);
        const auto found = [](const extract::MessageFindings& f) {
            QStringList out;
            for (const auto& one : f.found)
                out << one.address + "|" + one.field + "|" + one.name;
            return out;
        };
        QStringList eml;
        // The headers already end in CR LF, so the CR LF added here forms the blank line that ends
        // them.
        extract::thoroughReader()(write("nul.eml", headers + "\r\nbody\r\n"), [&](extract::MessageFindings&& f) {
            eml << found(f);
            return true;
        });
        QCOMPARE(eml, expected);

        // The view carries its length, so the NUL reaches the builder and is not taken for the end
        // of the headers.
        const auto msg =
            cfbtest::MsgBuilder().headers(std::string_view(headers.constData(), size_t(headers.size()))).build();
        const QString path =
            write("nul.msg", QByteArray(reinterpret_cast<const char*>(msg.data()), qsizetype(msg.size())));
        QCOMPARE(found(extract::readThoroughly(path)), expected);
    }

    void messagesCarryTheirDate()
    {
        // Contacts date people by their messages: a mail file's Date field, none when it has none.
        const QString path = write("dated.mbox", "From x\nDate: Tue, 4 Mar 2014 14:05:09 +0100\nFrom: a@example.com\n\n"
                                                 "From y\nFrom: b@example.com\n\n");
        QList<QDateTime> dates;
        // Called directly because readAll() does not keep dates.
        extract::readOtherMailFile(path, [&](extract::MessageFindings&& f) {
            dates.append(f.date);
            return true;
        });
        QCOMPARE(dates.size(), 2);
        // 14:05:09 at +0100 is 13:05:09 in UTC.
        QCOMPARE(dates.at(0), QDateTime(QDate(2014, 3, 4), QTime(13, 5, 9), Qt::UTC));
        QVERIFY(!dates.at(1).isValid());
    }

    void leavesOtherFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The suffix decides before the content does: the same bytes under a name without an
        // extension are read as a mail folder.
        QTest::newRow(".msg, even one that starts like an mbox") << "m.msg" << TwoMessages;
        QTest::newRow("no extension, no mbox") << "notes" << QByteArray("From: a@example.com\n");
        QTest::newRow("missing") << "" << QByteArray();
    }

    void leavesOtherFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        // The empty name stands for a file that is never written; it is to be left alone without a
        // problem being reported.
        const QString path = name.isEmpty() ? m_dir.filePath("missing") : write(name, bytes);
        bool handled = true;
        QCOMPARE(readAll(path, &handled), QStringList{});
        QVERIFY(!handled);
    }

    void stopsWhenTheRunDeclines()
    {
        // Four messages are on offer. The first is delivered whole, with both of its findings, and
        // nothing may follow once it has been answered with false.
        const QString path = write("stop.mbox", TwoMessages + TwoMessages);
        QCOMPARE(readAll(path, nullptr, 1),
                 (QStringList{path + "//#1|ann@example.com|From", path + "//#1|body@example.com|body"}));
    }

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // qFatal ends the whole program, because QVERIFY cannot be used in a function that returns
        // a value. The file is closed on return, so the bytes are on disk before a reader opens
        // the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMailKinds)
#include "TestMailKinds.moc"
