/*
 * Runs the window's extraction over four small message files with the leave-out option off and on,
 * and compares the result lists. initTestCase() writes the messages once into m_dir and keeps
 * their paths in m_messages; after that they are only read. rowsLeftOut() builds a new window for
 * each setting, so no rows or options carry over. optionFollowsReadEveryPart() needs no messages
 * and looks only at how one check box depends on the other and at the stored value.
 */
#include "CfbBuilder.h"
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;

namespace {

MsgBuilder recipientRow(std::string_view smtp)
{
    MsgBuilder r;
    r.property(0x39FE, kTypeUnicode, utf16Bytes(smtp));
    r.fixedProperty(0x0C15, kTypeLong, 1);
    return r;
}

/// The addresses of the results list, one row each, as shown.
QStringList shownAddresses(app::Form1& form)
{
    QStringList out;
    for (int row = 0; row < form.resultRows().rowCount(); ++row)
        out << form.resultRows().text(row, 0);
    return out;
}

} // namespace

// The window's "Leave out automated, mailing-list and bounced addresses": an option of the full reading only.
class TestLeaveOutAutomated : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void optionFollowsReadEveryPart();
    void rowsLeftOut_data();
    void rowsLeftOut();

private:
    QTemporaryDir m_dir;
    QStringList m_messages;
};

void TestLeaveOutAutomated::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MsgBuilder personal;
    personal.headers("From: Ann <ann@example.org>\r\nTo: bob@example.org, noreply@shop.example\r\n"
                     "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n");
    personal.body("Hi Bob");
    MsgBuilder report;
    report.headers("From: postmaster@corp.example\r\nTo: ann@example.org\r\nSubject: Undeliverable\r\n"
                   "Date: Tue, 2 Jan 2024 10:00:00 +0000\r\n");
    report.property(0x001A, kTypeUnicode, utf16Bytes("REPORT.IPM.Note.NDR"));
    // This address is in the recipient row only, not in the headers, so it can reach the results
    // only if the recipients are read.
    report.recipient(recipientRow("cy@example.org"));
    MsgBuilder posting;
    // List-Post names the same address as To, which ties that address to the list; the sender is a
    // person and stays.
    posting.headers("From: ann@example.org\r\nTo: dev@lists.example.org\r\n"
                    "List-Post: <mailto:dev@lists.example.org>\r\nDate: Wed, 3 Jan 2024 10:00:00 +0000\r\n");
    MsgBuilder automated;
    automated.headers("From: alerts-bot@ops.example\r\nTo: ann@example.org\r\nAuto-Submitted: auto-generated\r\n");
    for (const MsgBuilder* m : {&personal, &report, &posting, &automated}) {
        const QString path = m_dir.filePath(QStringLiteral("m%1.msg").arg(m_messages.size() + 1));
        QVERIFY(m->save(QFile::encodeName(path).toStdString()));
        m_messages << path;
    }
}

void TestLeaveOutAutomated::optionFollowsReadEveryPart()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    auto* readEveryPart = testing::control<QCheckBox>(form, "Check2");
    auto* leaveOut = testing::control<QCheckBox>(form, "Check3");
    QCOMPARE(leaveOut->text(), QStringLiteral("Leave out automated, mailing-list and bounced addresses"));
    QCOMPARE(QAccessible::queryAccessibleInterface(leaveOut)->text(QAccessible::Name), leaveOut->text());
    QVERIFY(!leaveOut->isEnabled());
    // A click on leaveOut would do nothing while it is disabled, so readEveryPart has to be set
    // first.
    QTest::mouseClick(readEveryPart, Qt::LeftButton, {}, QPoint(5, readEveryPart->height() / 2));
    QVERIFY(leaveOut->isEnabled());
    QTest::mouseClick(leaveOut, Qt::LeftButton, {}, QPoint(5, leaveOut->height() / 2));
    QCOMPARE(t.settings.values.value("Check3"), QStringLiteral("1"));

    // Stored, it comes back with the window, greyed out again unless every part is read.
    testing::TestForm again;
    again.settings.values = {{"Check3", "1"}};
    app::Form1& next = again.build();
    QCOMPARE(testing::control<QCheckBox>(next, "Check3")->checkState(), Qt::Checked);
    QVERIFY(!testing::control<QCheckBox>(next, "Check3")->isEnabled());
}

void TestLeaveOutAutomated::rowsLeftOut_data()
{
    QTest::addColumn<bool>("readEveryPart");
    QTest::addColumn<QStringList>("expected");
    // The report's recipient bounced, the list's posting address, the no-reply address and the automated sender
    // go; the shared postmaster mailbox stays, as do the people.
    QTest::newRow("every part") << true << QStringList{"ann@example.org", "bob@example.org", "postmaster@corp.example"};
    // The default reading has no kinds: the option changes nothing, the rows are those of the box unset.
    QTest::newRow("default reading") << false << QStringList{};
}

void TestLeaveOutAutomated::rowsLeftOut()
{
    QFETCH(bool, readEveryPart);
    QFETCH(QStringList, expected);
    QStringList shown[2];
    // false and true serve as the indexes 0 and 1, so shown[0] is the list with the option off and
    // shown[1] the one with it on.
    for (bool leaveOut : {false, true}) {
        testing::TestForm t;
        QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_ROLES), t.programFolder.filePath(QStringLiteral("roles.txt"))));
        app::Form1& form = t.build();
        testing::control<QCheckBox>(form, "Check2")->setChecked(readEveryPart);
        // setChecked() works on a disabled box as well, so the default reading is also tested with
        // the option set, which a click couldn't do.
        testing::control<QCheckBox>(form, "Check3")->setChecked(leaveOut);
        for (const QString& path : m_messages)
            form.fileRows().appendRow({path});
        // click() has to finish the whole extraction before it returns, as the rows are read right
        // after it.
        testing::control<QPushButton>(form, "PushButton13")->click();
        shown[leaveOut] = shownAddresses(form);
    }
    if (!readEveryPart) {
        // Without this, two empty lists would compare equal and prove nothing. The expected column
        // is not used for this row.
        QVERIFY(!shown[0].isEmpty());
        QCOMPARE(shown[1], shown[0]);
        return;
    }
    QVERIFY(shown[0].contains(QStringLiteral("cy@example.org")));
    // The order counts too. The first expected address occurs in all four messages but is listed
    // once, though Check1 is not touched here.
    QCOMPARE(shown[1], expected);
}

QTEST_MAIN(TestLeaveOutAutomated)
#include "TestLeaveOutAutomated.moc"
