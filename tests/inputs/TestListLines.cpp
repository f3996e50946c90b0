/*
 * Checks how a list file becomes entries: decodeListFile turns raw bytes into text, and
 * splitListLines cuts text at its line ends. Qt Test runs each test function once per row of the
 * _data function that shares its name, and QFETCH picks the row's values by the column names given
 * there. The two steps are tested apart, so a failure points at one of them.
 */
#include "inputs/ListFile.h"

#include <QTest>

class TestListLines : public QObject
{
    Q_OBJECT
private slots:
    void splitListLines_data();
    void splitListLines();
    void decodeListFile_data();
    void decodeListFile();
};

void TestListLines::splitListLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    // clang-format off
    QTest::addRow("empty file")          << ""                     << QStringList();
    QTest::addRow("no line end")         << "a"                    << QStringList{"a"};
    QTest::addRow("CR LF")               << "a\r\nb\r\n"           << QStringList{"a", "b"};
    QTest::addRow("CR")                  << "a\rb\r"               << QStringList{"a", "b"};
    QTest::addRow("LF, last one too")    << "a\nb\n"               << QStringList{"a", "b"};
    // A line end closes a line and does not open another: the first LF ends "a", the second ends
    // an empty line, and nothing follows it, so two entries are expected and not three.
    QTest::addRow("LF, blank last line") << "a\n\n"                << QStringList{"a", ""};
    QTest::addRow("only an LF")          << "\n"                   << QStringList{""};
    QTest::addRow("mixed")               << "a\r\nb\rc\nd\r\n"     << QStringList{"a", "b", "c", "d"};
    // Only CR followed by LF is a single end. In this order LF ends "a" and CR ends an empty line
    // before "b".
    QTest::addRow("LF CR ends two")      << "a\n\rb"               << QStringList{"a", "", "b"};
    QTest::addRow("empty line")          << "a\r\n\r\nb"           << QStringList{"a", "", "b"};
    QTest::addRow("only a line end")     << "\r\n"                 << QStringList{""};
    QTest::addRow("blanks kept")         << "  a b \r\n\t\r\n"     << QStringList{"  a b ", "\t"};
    QTest::addRow("layout example")      << "C:\\test\\1.txt\r\nC:\\test\\2.txt\r\netc."
                                         << QStringList{"C:\\test\\1.txt", "C:\\test\\2.txt", "etc."};
    // clang-format on
}

void TestListLines::splitListLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(inputs::splitListLines(text), entries);
}

void TestListLines::decodeListFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addRow("ASCII") << QByteArray("/mail/a.msg") << "/mail/a.msg";
    QTest::addRow("UTF-8") << QByteArray("/m\xC3\xBCll/\xE2\x82\xAC.msg")
                           << QString::fromUtf8("/m\xC3\xBCll/\xE2\x82\xAC.msg");
    QTest::addRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF/a.msg") << "/a.msg";
    QTest::addRow("Latin-1") << QByteArray("/m\xFCll/a.msg") << QString::fromUtf8("/m\xC3\xBCll/a.msg");
    // The mark does not settle the encoding: 0xE9 starts a UTF-8 sequence that is never completed,
    // so Latin-1 is expected, with the mark still dropped.
    QTest::addRow("Latin-1 after a mark") << QByteArray("\xEF\xBB\xBF/\xE9") << QString::fromUtf8("/\xC3\xA9");
}

void TestListLines::decodeListFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(inputs::decodeListFile(bytes), text);
}

QTEST_APPLESS_MAIN(TestListLines)
#include "TestListLines.moc"
