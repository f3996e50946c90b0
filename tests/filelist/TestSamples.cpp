/*
 * Runs the built sample messages through the real converter and through the main window, and
 * compares the exact text and addresses that come out. convert() starts the converter on one
 * sample and reads back its output file. The window tests copy the samples below a test form's
 * program folder, click its buttons and read the row lists. Qt Test calls initTestCase before the
 * other slots, so TEMP already points at the test's own folder when a form is built.
 */
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The macro must expand to a string literal, since QStringLiteral accepts nothing else.
const QString SamplesDir = QStringLiteral(ADDROVEX_SAMPLES_DIR);

/// What the converter writes for a message: "" when it wrote an empty file.
QString convert(const QString& message)
{
    // Removed with everything in it when the function returns, so the output has to be read before
    // that.
    QTemporaryDir dir;
    const QString output = dir.filePath("out.txt");
    QProcess converter;
    converter.setStandardErrorFile(QProcess::nullDevice()); // it says why a message gave nothing
    // The arguments go over as a list, so spaces in either path need no quoting.
    converter.start(QStringLiteral(RIZ2URE_PATH), {message, output});
    converter.waitForFinished();
    QFile file(output);
    // The marker keeps a missing file apart from an empty one, which is the right result for the
    // draft sample. A converter that could not be started ends up here too.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no output file>");
    return QString::fromUtf8(file.readAll());
}

// The last line gets its CRLF as well: {"a", "b"} becomes "a\r\nb\r\n".
QString lines(const QStringList& l)
{
    return l.join("\r\n") + "\r\n";
}

} // namespace

/// The samples that ship with the program, as the build wrote them, read by the real converter.
class TestSamples : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void converterReadsEachSample_data();
    void converterReadsEachSample();
    void sampleButtonListsThemInOrder();
    void extractingTheSamples();

private:
    // A member, so that the folder behind TEMP lasts through every slot and goes away with the
    // test object.
    QTemporaryDir m_temp;
};

void TestSamples::initTestCase()
{
    // The run writes its converter below TEMP.
    QVERIFY(m_temp.isValid());
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

void TestSamples::converterReadsEachSample_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("text");
    QTest::addRow("plain") << "01-plain-message.msg"
                           << lines({"From: Ann Porter <ann.porter@example.com>",
                                     "To: Ben Okafor <ben.okafor@example.org>", "Subject: Quarterly figures",
                                     "Date: Tue, 4 Mar 2025 2:05:09 PM", "", "Hi Ben,", "",
                                     "the quarterly figures are in the shared folder now. If anything looks wrong, "
                                     "please ask",
                                     "Clara (clara.diaz@example.com) or write to the finance desk at "
                                     "finance@example.com.",
                                     "", "Best regards,", "Ann"});
    // The second recipient follows a bare CR inside the same line. The comparison splits only at
    // CRLF, so both recipients stay one list element.
    QTest::addRow("second To line")
        << "02-two-to-lines.msg"
        << lines({"From: Dora Lind <dora.lind@example.net>",
                  "To: Emil Novak <emil.novak@example.org>\r Team Lead <team.lead@example.org>",
                  "Subject: Re Project kick-off", "Date: Tue, 11 Mar 2025 09:30:00 AM", "", "Hello Emil, hello team,",
                  "",
                  "the kick-off is on Thursday at 10:00 in room 2.14. Frank (frank.moss@example.org) brings the plan;",
                  "questions about rooms go to facilities@example.net.", "", "Dora"});
    // Encoded words in the headers are expected unchanged, while the body arrives as decoded text.
    QTest::addRow("Unicode body")
        << "03-unicode-body.msg"
        << lines({"From: =?utf-8?q?Gr=C3=A9goire_Durand?= <gregoire.durand@example.com>",
                  "To: Hanna Schulz <hanna.schulz@example.org>",
                  "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=", "Date: Wed, 2 Apr 2025 4:45:30 PM", "", "Liebe Hanna,", "",
                  QString::fromUtf8("viele Grüße aus Zürich! Καλημέρα από την Αθήνα. こんにちは、東京から。"), "",
                  QString::fromUtf8("Die Bestellung läuft über bestellung@shop.example.com, Rückfragen bitte an"),
                  "support@shop.example.com.", "", QString::fromUtf8("Grégoire")});
    QTest::addRow("embedded message not read")
        << "04-forwarded-message.msg"
        << lines({"From: Ivan Petrov <ivan.petrov@example.com>", "To: Julia Roth <julia.roth@example.com>",
                  "Subject: Fw Venue booking", "Date: Tue, 1 Apr 2025 11:20:45 AM", "", "Julia,", "",
                  "see the confirmation below. The hotel's booking office is bookings@hotel.example.net.", "", "Ivan"});
    QTest::addRow("no transport headers") << "05-draft-without-headers.msg" << QString();
}

void TestSamples::converterReadsEachSample()
{
    QFETCH(QString, sample);
    QFETCH(QString, text);
    // Comparing lists lets a failure name the first line that differs. An empty text splits into
    // one empty element on both sides, so the draft sample compares equal.
    QCOMPARE(convert(SamplesDir + '/' + sample).split("\r\n"), text.split("\r\n"));
}

/// A window whose program folder holds a copy of the built samples.
static void copySamples(testing::TestForm& t)
{
    const QString copy = t.programFolder.path() + "/Samples";
    QVERIFY(QDir().mkpath(copy));
    for (const QString& name : QDir(SamplesDir).entryList(QDir::Files))
        QVERIFY(QFile::copy(SamplesDir + '/' + name, copy + '/' + name));
}

void TestSamples::sampleButtonListsThemInOrder()
{
    testing::TestForm t;
    copySamples(t);
    const QString copy = t.programFolder.path() + "/Samples";
    app::Form1& form = t.build();
    // Queued before the click because mouseClick delivers the event before it returns, so an
    // answer added afterwards would come too late for a question asked in the handler.
    t.dialogs.answers.enqueue(platform::Answer::No);
    QTest::mouseClick(testing::control<QPushButton>(form, "PushButton23"), Qt::LeftButton);
    QStringList expected;
    // The expected paths are those of the copy in the program folder, not those in SamplesDir.
    for (const char* name : {"01-plain-message.msg", "02-two-to-lines.msg", "03-unicode-body.msg",
                             "04-forwarded-message.msg", "05-draft-without-headers.msg"})
        expected.append(copy + '/' + name);
    QCOMPARE(form.fileRows().texts(), expected);
}

void TestSamples::extractingTheSamples()
{
    // What a new user sees first: the samples loaded and extracted.
    testing::TestForm t;
    copySamples(t);
    app::Form1& form = t.build();
    t.dialogs.answers.enqueue(platform::Answer::No);
    QTest::mouseClick(testing::control<QPushButton>(form, "PushButton23"), Qt::LeftButton);
    QTest::mouseClick(testing::control<QPushButton>(form, "PushButton13"), Qt::LeftButton);
    // Addresses come in file order and, within a file, in order of appearance: the first sample
    // gives its sender, its recipient and the two from its body. The draft without headers adds
    // none.
    QCOMPARE(
        form.resultRows().texts(),
        QStringList({"ann.porter@example.com", "ben.okafor@example.org", "clara.diaz@example.com",
                     "finance@example.com", "dora.lind@example.net", "emil.novak@example.org", "team.lead@example.org",
                     "frank.moss@example.org", "facilities@example.net", "gregoire.durand@example.com",
                     "hanna.schulz@example.org", "bestellung@shop.example.com", "support@shop.example.com",
                     "ivan.petrov@example.com", "julia.roth@example.com", "bookings@hotel.example.net"}));
    // The count covers both clicks, not just the extraction.
    QCOMPARE(t.dialogs.messages().size(), 2);
    QCOMPARE(t.dialogs.messages().last(), QStringLiteral("Done"));
}

// The form and its buttons are widgets, so this test needs the application object that QTEST_MAIN
// creates.
QTEST_MAIN(TestSamples)
#include "TestSamples.moc"
