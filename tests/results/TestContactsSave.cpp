/*
 * Drives the form's extraction and save buttons end to end on two small mail files and compares
 * the saved vCard and CSV bytes with fixed text. The mails are written once and their paths shared
 * through m_messages, while each data row builds a form of its own, so no list carries over.
 * Dialog answers are queued in t.dialogs before the click that uses them. The second test checks
 * which file types the save dialog offers, depending on whether the run read every part.
 */
#include "CfbBuilder.h"
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;

namespace {

const QStringList TextFilters = {"Text Files (*.txt)", "All Files (*)"};
// The contact types come after the text ones, so the first type offered is the same in both lists.
// It is built from TextFilters, which must stay defined above it.
const QStringList AllFilters = TextFilters + QStringList{"Contacts as vCard (*.vcf)", "Contacts as CSV (*.csv)"};

// Gives an empty array if the file cannot be opened. A save that wrote nothing then fails the
// checks below, since each of them expects some content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// "Save Results As Text File" after a run that read every part: the people behind the rows still shown.
class TestContactsSave : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveContacts_data();
    void saveContacts();
    void onlyAfterReadingEveryPart_data();
    void onlyAfterReadingEveryPart();

private:
    QTemporaryDir m_dir;
    // Paths in the order written. The first message names three people and the second only two,
    // which the row counts in both tests rely on.
    QStringList m_messages;
};

void TestContactsSave::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Ann and Bo appear in both mails, one day apart, and cy only in this one. That gives a
    // message count of 2 and differing first and last dates for the two saved contacts.
    MsgBuilder first;
    first.headers("From: Ann Lee <ann@x.org>\r\nTo: \"Ray, Bo\" <bo@x.org>, cy@x.org\r\n"
                  "Date: Fri, 1 Jan 2021 10:00:00 +0000\r\n");
    MsgBuilder second;
    second.headers(
        "From: Ann Lee <ann@x.org>\r\nTo: \"Ray, Bo\" <bo@x.org>\r\nDate: Sat, 2 Jan 2021 10:00:00 +0000\r\n");
    for (const MsgBuilder* m : {&first, &second}) {
        const QString path = m_dir.filePath(QStringLiteral("m%1.msg").arg(m_messages.size() + 1));
        QVERIFY(m->save(QFile::encodeName(path).toStdString()));
        m_messages << path;
    }
}

void TestContactsSave::saveContacts_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("expected");

    // The comma in "Ray, Bo" is escaped in FN, while N splits the name at it into Ray and Bo. "Ann
    // Lee" is split at the blank, last word first.
    const QByteArray vcard =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL:ann@x.org\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ray\\, Bo\r\nN:Ray;Bo;;;\r\nEMAIL:bo@x.org\r\nEND:VCARD\r\n";
    const QByteArray csv = "name,address,messages,first,last,roles\r\n"
                           "Ann Lee,ann@x.org,2,2021-01-01T10:00:00Z,2021-01-02T10:00:00Z,from\r\n"
                           "\"Ray, Bo\",bo@x.org,2,2021-01-01T10:00:00Z,2021-01-02T10:00:00Z,to\r\n";
    QTest::newRow("vCard, one column") << false << "Contacts as vCard (*.vcf)" << vcard;
    QTest::newRow("vCard, with source") << true << "Contacts as vCard (*.vcf)" << vcard;
    QTest::newRow("CSV, one column") << false << "Contacts as CSV (*.csv)" << csv;
    QTest::newRow("CSV, with source") << true << "Contacts as CSV (*.csv)" << csv;
}

void TestContactsSave::saveContacts()
{
    QFETCH(bool, withSource);
    QFETCH(QString, filter);
    QFETCH(QByteArray, expected);
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check14")->setChecked(withSource);
    // Has to be set before the run: the contact types are offered only for a run that read every
    // part, as onlyAfterReadingEveryPart shows.
    testing::control<QCheckBox>(form, "Check2")->setChecked(true);
    for (const QString& path : m_messages)
        form.fileRows().appendRow({path});
    testing::control<QPushButton>(form, "PushButton13")->click();
    // Ann, Bo and cy: an address found in both mails takes one row, with or without the source
    // column.
    QCOMPARE(form.resultRows().rowCount(), 3);

    // cy@x.org is filtered out of the list, so it is not saved.
    t.dialogs.inputs.enqueue(QStringLiteral("cy@"));
    testing::control<QPushButton>(form, "PushButton19")->click();
    QCOMPARE(form.resultRows().rowCount(), 2);

    // Forgets the filter's input box, so that first() below is the save dialog.
    t.dialogs.clear();
    // The data tag gives each row a file name of its own in the shared folder, so no save meets
    // the file of an earlier one.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    t.dialogs.savePaths.enqueue(path);
    t.dialogs.saveFilters.enqueue(filter);
    testing::control<QPushButton>(form, "PushButton6")->click();
    QCOMPARE(t.dialogs.shown.first().file.nameFilters, AllFilters);
    QCOMPARE(t.dialogs.messages(), QStringList{"Done."});
    QCOMPARE(readAll(path), expected);
}

void TestContactsSave::onlyAfterReadingEveryPart_data()
{
    QTest::addColumn<bool>("readEveryPart");
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QStringList>("filters");
    QTest::newRow("default run: text only") << false << false << TextFilters;
    QTest::newRow("every part: four types") << true << false << AllFilters;
    QTest::newRow("every part, list cleared: four types, nothing saved") << true << true << AllFilters;
}

void TestContactsSave::onlyAfterReadingEveryPart()
{
    QFETCH(bool, readEveryPart);
    QFETCH(bool, clearFirst);
    QFETCH(QStringList, filters);
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check2")->setChecked(readEveryPart);
    form.fileRows().appendRow({m_messages.first()});
    testing::control<QPushButton>(form, "PushButton13")->click();
    // Clearing the rows does not take back the contact types: they depend on the run, not on what
    // is still listed.
    if (clearFirst)
        testing::control<QPushButton>(form, "PushButton9")->click();
    t.dialogs.clear();
    const QString path = m_dir.filePath(QStringLiteral("plain-%1").arg(QTest::currentDataTag()));
    t.dialogs.savePaths.enqueue(path);
    testing::control<QPushButton>(form, "PushButton6")->click();
    QCOMPARE(t.dialogs.shown.first().file.nameFilters, filters);
    // The text file stays what it was: "Text Files" is the first type offered.
    QVERIFY(readAll(path).startsWith("Results"));

    if (readEveryPart) {
        t.dialogs.clear();
        const QString csv = path + QStringLiteral(".csv");
        t.dialogs.savePaths.enqueue(csv);
        t.dialogs.saveFilters.enqueue(QStringLiteral("Contacts as CSV (*.csv)"));
        testing::control<QPushButton>(form, "PushButton6")->click();
        // The first mail alone gives a header line and three people, 4 line ends. With the list
        // cleared only the header is left, 1 line end.
        QCOMPARE(readAll(csv).count("\r\n"), clearFirst ? 1 : 4);
    }
}

QTEST_MAIN(TestContactsSave)
#include "TestContactsSave.moc"
