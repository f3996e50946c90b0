/*
 * Checks the wording of the error report, the running of numbered steps and the shortening of a
 * product name to a title. The step test gives one Steps object four steps in a row, three of
 * which throw, and reads the outcome from run()'s return value and from the messages FakeDialogs
 * recorded in order. The other two tests call plain functions with table rows.
 */
#include "app/AppTitle.h"
#include "platform/Steps.h"
#include "platform/Failure.h"
#include "tests/support/FakeDialogs.h"

#include <QTest>
#include <stdexcept>

class TestSteps : public QObject
{
    Q_OBJECT
private slots:
    void reportText_data();
    void reportText();
    void failedStepIsReportedAndNextRuns();
    void appTitle_data();
    void appTitle();
};

void TestSteps::reportText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::addRow("plain") << "Permission denied" << "PushButton13_Click" << 132
        << "Permission denied\r\nin Corvane2017/04/05.Form1.PushButton13_Click at line 132\r\r"
           "Please email screenshot of this message to a@example.com";
    // The procedure name may already begin with the form's name; the report then doesn't put the
    // prefix in front a second time.
    QTest::addRow("form prefix once") << "Bad" << "Form1.PushButton1_Click" << 100
        << "Bad\r\nin Corvane2017/04/05.Form1.PushButton1_Click at line 100\r\r"
           "Please email screenshot of this message to a@example.com";
    // With no description the text starts at the line break, and the place of the failure is still
    // named.
    QTest::addRow("empty description") << "" << "Form_Load" << 138
        << "\r\nin Corvane2017/04/05.Form1.Form_Load at line 138\r\r"
           "Please email screenshot of this message to a@example.com";
    // clang-format on
}

void TestSteps::reportText()
{
    QFETCH(QString, description);
    QFETCH(QString, procedure);
    QFETCH(int, line);
    QFETCH(QString, expected);
    QCOMPARE(platform::ErrorReportText(description, procedure, line, QStringLiteral("a@example.com")), expected);
}

void TestSteps::failedStepIsReportedAndNextRuns()
{
    testing::FakeDialogs dialogs;
    dialogs.setAppTitle(QStringLiteral("Addrovex"));
    platform::Steps steps(dialogs, QStringLiteral("PushButton6_Click"));
    QStringList ran;
    QVERIFY(!steps.run(100, [] { throw platform::Failure(QStringLiteral("Path not found")); }));
    QVERIFY(!steps.run(102, [] { throw std::runtime_error("disk full"); }));
    // An int is no std::exception, so run() has to catch this type too. It carries no text, and
    // only the step number is checked for it below.
    QVERIFY(!steps.run(104, [] { throw 42; }));
    QVERIFY(steps.run(106, [&] { ran << "106"; }));
    QCOMPARE(ran, QStringList{"106"});
    QCOMPARE(dialogs.shown.size(), 3);
    const auto& first = dialogs.shown.at(0);
    // Error reports have a title of their own and don't follow the app title set above.
    QCOMPARE(first.title, QStringLiteral("Application Error"));
    QCOMPARE(first.icon, platform::Icon::Exclamation);
    QCOMPARE(first.buttons, platform::Buttons::Ok);
    QVERIFY(first.text.startsWith(
        QStringLiteral("Path not found\r\nin Corvane2017/04/05.Form1.PushButton6_Click at line 100\r\r")));
    QVERIFY(dialogs.shown.at(1).text.startsWith(QStringLiteral("disk full\r\n")));
    QVERIFY(dialogs.shown.at(1).text.contains(QStringLiteral(" at line 102\r\r")));
    QVERIFY(dialogs.shown.at(2).text.contains(QStringLiteral(" at line 104\r\r")));
}

void TestSteps::appTitle_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::addRow("one word dropped") << "one two three"
                                      << "one two";
    // More than one word can go: ten words with 59 characters become six with 35. In this table a
    // cut falls at a space, and a name with no space comes back whole.
    QTest::addRow("ten five-letter words") << "aaaaa bbbbb ccccc ddddd eeeee fffff ggggg hhhhh iiiii jjjjj"
                                           << "aaaaa bbbbb ccccc ddddd eeeee fffff";
    QTest::addRow("no space kept whole") << "Addrovex"
                                         << "Addrovex";
    QTest::addRow("two words") << "Addrovex Pro"
                               << "Addrovex";
}

void TestSteps::appTitle()
{
    QFETCH(QString, product);
    QFETCH(QString, expected);
    QCOMPARE(app::DeriveAppTitle(product), expected);
}

QTEST_APPLESS_MAIN(TestSteps)
#include "TestSteps.moc"
