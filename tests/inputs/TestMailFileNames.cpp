/*
 * Pins down which file names count as mail: the patterns for a folder with the flag off and on,
 * and the paths isOtherMailFileName accepts as mail in a format other than .msg. The paths are
 * plain strings, and no files are created for them.
 */
#include "inputs/MailFileNames.h"

#include <QTest>

class TestMailFileNames : public QObject
{
    Q_OBJECT

private slots:
    void folderPatterns()
    {
        QCOMPARE(inputs::messageFilePatterns(false), QStringList{"*.msg"});
        // QStringList compares in order, so moving a pattern fails the test too. The outer
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(inputs::messageFilePatterns(true),
                 (QStringList{"*.msg", "*.oft", "*.eml", "*.emlx", "*.mbox", "*.pst", "*.ost", "mbox"}));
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
        QTest::newRow("Apple Mail message") << "a.emlx" << true;
        QTest::newRow("longer suffix") << "a.emlxs" << false;
        QTest::newRow("shorter suffix") << "a.em" << false;
        QTest::newRow("no dot") << "eml" << false;
        QTest::newRow("dot in a folder only") << "mail.eml/inbox" << false;
        // The name after the last slash is empty here, so the .pst belongs to the folder and must
        // not count.
        QTest::newRow("folder path") << "mail.pst/" << false;
        QTest::newRow("ends in a dot") << "a.eml." << false;
        QTest::newRow("not ASCII") << QString::fromUtf8("a.\xC3\xA9ml") << false;
    }

    void otherMailNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, other);
        QCOMPARE(inputs::isOtherMailFileName(path), other);
    }
};

QTEST_APPLESS_MAIN(TestMailFileNames)
#include "TestMailFileNames.moc"
