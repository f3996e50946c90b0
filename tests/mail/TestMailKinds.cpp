#include "extract/Engine.h"
#include "extract/MailKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray TwoMessages = "From x\nFrom: Ann <ann@example.com>\n\nsee body@example.com\n\n"
                               "From y\nTo: bob@example.com\n\nbye\n";

/// "source|address|field" per finding, and "source|problem" per problem, in delivery order.
QStringList readAll(const QString& path, bool* handled = nullptr, int acceptOnly = -1)
{
    QStringList out;
    int delivered = 0;
    const bool h = extract::ReadOtherMailFile(path, [&](extract::MessageFindings&& f) {
        for (const auto& found : f.found)
            out << f.source + "|" + found.address + "|" + found.field;
        if (!f.problem.isEmpty())
            out << f.source + "|" + f.problem;
        return acceptOnly < 0 || ++delivered < acceptOnly;
    });
    if (handled)
        *handled = h;
    return out;
}

} // namespace

class TestMailKinds : public QObject
{
    Q_OBJECT

private slots:
    void readsByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected"); // FILE stands for the path

        QTest::newRow(".eml") << "a.EML" << QByteArray("From: Ann <ann@example.com>\n\nsee body@example.com\n")
                              << QStringList{"FILE|ann@example.com|From", "FILE|body@example.com|body"};
        QTest::newRow(".eml saved with its From line")
            << "b.eml" << QByteArray("From x\nTo: t@example.com\n\n") << QStringList{"FILE|t@example.com|To"};
        const QStringList two{"FILE//#1|ann@example.com|From", "FILE//#1|body@example.com|body",
                              "FILE//#2|bob@example.com|To"};
        QTest::newRow(".mbox") << "box.mbox" << TwoMessages << two;
        QTest::newRow("mail folder without an extension") << "Inbox" << TwoMessages << two;
        QTest::newRow("not a mail message")
            << "c.eml" << QByteArray("no header here\n")
            << QStringList{"FILE|FILE: not a readable mail file: it is no mail message: it has no header fields"};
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
        QCOMPARE(readAll(path, &handled), expected.replaceInStrings("FILE", path));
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
        for (const char* folder : {"Mail/cur", "Mail/new", "Mail/tmp", "Mail/.Sent/cur", "Mail/.Sent/new",
                                   "Mail/.Sent/tmp", "Other/cur", "Other/new"})
            QVERIFY(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
        const bool mbox = name.endsWith(QLatin1String("/mbox"));
        const QString path = write(name, mbox ? TwoMessages : QByteArray("From: Ann <ann@example.com>\n\nhi\n"));
        bool wasHandled = false;
        const QStringList found = readAll(path, &wasHandled);
        QCOMPARE(wasHandled, handled);
        if (handled)
            QCOMPARE(found.first(), (mbox ? path + "//#1" : path) + "|ann@example.com|From");
    }

    void messagesCarryTheirDate()
    {
        // Contacts date people by their messages: a mail file's Date field, none when it has none.
        const QString path = write("dated.mbox", "From x\nDate: Tue, 4 Mar 2014 14:05:09 +0100\nFrom: a@example.com\n\n"
                                                 "From y\nFrom: b@example.com\n\n");
        QList<QDateTime> dates;
        extract::ReadOtherMailFile(path, [&](extract::MessageFindings&& f) {
            dates.append(f.date);
            return true;
        });
        QCOMPARE(dates.size(), 2);
        QCOMPARE(dates.at(0), QDateTime(QDate(2014, 3, 4), QTime(13, 5, 9), Qt::UTC));
        QVERIFY(!dates.at(1).isValid());
    }

    void leavesOtherFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow(".msg, even one that starts like an mbox") << "m.msg" << TwoMessages;
        QTest::newRow("no extension, no mbox") << "notes" << QByteArray("From: a@example.com\n");
        QTest::newRow("missing") << "" << QByteArray();
    }

    void leavesOtherFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = name.isEmpty() ? m_dir.filePath("missing") : write(name, bytes);
        bool handled = true;
        QCOMPARE(readAll(path, &handled), QStringList{});
        QVERIFY(!handled);
    }

    void stopsWhenTheRunDeclines()
    {
        const QString path = write("stop.mbox", TwoMessages + TwoMessages);
        QCOMPARE(readAll(path, nullptr, 1),
                 (QStringList{path + "//#1|ann@example.com|From", path + "//#1|body@example.com|body"}));
    }

    void folderPatterns()
    {
        QCOMPARE(extract::MessageFilePatterns(false), QStringList{"*.msg"});
        QCOMPARE(extract::MessageFilePatterns(true),
                 (QStringList{"*.msg", "*.oft", "*.eml", "*.mbox", "*.pst", "*.ost", "mbox"}));
    }

    // The name's last dot decides, in any case; a dot in a folder's name does not count.
    void otherMailNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("other");
        QTest::newRow("eml") << "box/a.eml" << true;
        QTest::newRow("upper case") << "box/A.MBOX" << true;
        QTest::newRow("mixed case") << "a.PsT" << true;
        QTest::newRow("ost") << "/mail/archive.ost" << true;
        QTest::newRow("last of two suffixes") << "old.msg.pst" << true;
        QTest::newRow("hidden file named by its suffix") << "box/.eml" << true;
        QTest::newRow("message") << "box/a.msg" << false;
        QTest::newRow("suffix after it") << "a.eml.msg" << false;
        QTest::newRow("longer suffix") << "a.emlx" << false;
        QTest::newRow("shorter suffix") << "a.em" << false;
        QTest::newRow("no dot") << "eml" << false;
        QTest::newRow("dot in a folder only") << "mail.eml/inbox" << false;
        QTest::newRow("folder path") << "mail.pst/" << false;
        QTest::newRow("ends in a dot") << "a.eml." << false;
        QTest::newRow("not ASCII") << QString::fromUtf8("a.\xC3\xA9ml") << false;
    }

    void otherMailNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, other);
        QCOMPARE(extract::IsOtherMailFileName(path), other);
    }

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMailKinds)
#include "TestMailKinds.moc"
