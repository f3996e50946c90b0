/*
 * Checks that extract::readMessageFile gives back a file's exact bytes under the access modes
 * listed, and that the image is lazy just where expected. Each test writes patterned bytes to a
 * temporary file, opens it and looks at it through a cfb::ByteView, comparing with the same
 * pattern. The last test shortens the file between opening and reading, so the order of its steps
 * matters.
 */
#include "extract/MessageFile.h"
#include "reading/cfb/ByteView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

/// How the in-process readers get a message's bytes: whole, mapped or block by block as they are looked at.
class TestMessageFile : public QObject
{
    Q_OBJECT

private slots:
    void bytesAsInTheFile_data();
    void bytesAsInTheFile();
    void fileCutShortAfterOpening();

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_temp.filePath(name);
        QFile file(path);
        // A failed write ends the whole run, since QVERIFY cannot be used in a function that
        // returns a value. The bytes are flushed when file goes out of scope, before the caller
        // opens the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static QByteArray pattern(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // Byte 1 is 7919 >> 5 = 247 and byte 2 is 494, cut to 238. As 7919 is odd, the sequence
        // repeats only after 8192 bytes, so data from a slightly wrong offset does not match.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7919) >> 5);
        return bytes;
    }

    QTemporaryDir m_temp;
};

void TestMessageFile::bytesAsInTheFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<extract::MessageFileAccess>("access");
    QTest::addColumn<bool>("lazy");
    QTest::addRow("small, automatic: read whole")
        << qsizetype(10'000) << extract::MessageFileAccess::Automatic << false;
    QTest::addRow("large, automatic: lazily") << qsizetype(300'001) << extract::MessageFileAccess::Automatic << true;
    QTest::addRow("large, read whole") << qsizetype(300'001) << extract::MessageFileAccess::Read << false;
    QTest::addRow("large, mapped") << qsizetype(300'001) << extract::MessageFileAccess::Map << false;
    QTest::addRow("one byte, lazily") << qsizetype(1) << extract::MessageFileAccess::Lazy << true;
    QTest::addRow("empty, lazily asked") << qsizetype(0) << extract::MessageFileAccess::Lazy << false;
}

void TestMessageFile::bytesAsInTheFile()
{
    QFETCH(qsizetype, size);
    QFETCH(extract::MessageFileAccess, access);
    QFETCH(bool, lazy);
    const QByteArray expected = pattern(size);
    QString problem;
    const std::optional<cfb::Image> image = extract::readMessageFile(write("m.msg", expected), problem, access);
    QVERIFY2(image, qPrintable(problem));
    QCOMPARE(image->lazy(), lazy);
    QCOMPARE(qsizetype(image->size()), size);
    // Looked at from the end back and across block edges, as a reader following a chain might.
    const cfb::ByteView view(*image);
    // For 300001 bytes this makes sixty steps of 5000 and a last one of a single byte at offset 0.
    // An empty file skips the loop, so no range is asked of it.
    for (qsizetype at = size; at > 0;) {
        const qsizetype count = std::min<qsizetype>(at, 5000);
        at -= count;
        const std::uint8_t* bytes = view.range(std::uint64_t(at), std::uint64_t(count));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), count), expected.mid(at, count));
    }
}

void TestMessageFile::fileCutShortAfterOpening()
{
    const QByteArray bytes = pattern(1'000'000);
    const QString path = write("cut.msg", bytes);
    QString problem;
    const std::optional<cfb::Image> image = extract::readMessageFile(path, problem);
    QVERIFY2(image && image->lazy(), qPrintable(problem));
    const cfb::ByteView view(*image);
    // The start is read while the file is whole; this test looks at offset 900000 only after the
    // cut to 100000 bytes.
    QCOMPARE(*view.range(0, 1), std::uint8_t(bytes[0]));
    QVERIFY(QFile::resize(path, 100'000));
    // A mapping would end the process here with SIGBUS; a lazy image reports the file as unreadable.
    try {
        view.range(900'000, 512);
        QFAIL("a block past the new end was read");
    } catch (const cfb::FormatError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("the file became shorter while it was read"));
    }
}

QTEST_APPLESS_MAIN(TestMessageFile)
#include "TestMessageFile.moc"
