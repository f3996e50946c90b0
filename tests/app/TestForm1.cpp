/*
 * Builds the main window inside a testing::TestForm and checks its start-up, options, layout,
 * pointer and closing. A test first prepares what the window will meet (stored settings, files in
 * the program folder, the drawn number), then calls build(), then compares the controls with what
 * the fixture recorded, such as dialogs and settings writes. Preparation has to come before
 * build(), because start-up uses it there. Fixtures are local to a test function, so settings and
 * messages don't carry over from one case to the next.
 */
#include "app/Form1.h"
#include "app/TextProgressBar.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it fills the
// rows for the slot of the same name without the ending, which then runs once per row.
class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void startsWithEmptySettings();
    void restoresStoredOptions();
    void brokenOption_data();
    void brokenOption();
    void clickStoresOption();
    void layoutMatchesTwips_data();
    void layoutMatchesTwips();
    void helpBox();
    void homePageOpensOnlyOnSeven_data();
    void homePageOpensOnlyOnSeven();
    void skinGreysBackgrounds();
    void pointerRules();
    void closeEndsProgram();
    void handCursor();
    void brokenHandCursor();
};

namespace {
// A 2x2 32-bit .cur with its hotspot, laid out by hand: directory, one entry, bitmap header, pixels, mask.
QByteArray tinyCursor(quint16 hotX, quint16 hotY)
{
    QByteArray b;
    // The format is little-endian: u16 appends the low byte first and u32 the low half first, so
    // 0xff000000 is stored as 00 00 00 ff.
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v)), u16(quint16(v >> 16)); };
    u16(0), u16(2), u16(1);
    b.append(char(2)).append(char(2)).append('\0').append('\0');
    // The image data takes 64 bytes: a 40-byte header, 16 bytes for four 32-bit pixels and 8 bytes
    // of mask. It starts at offset 22, after the 6-byte directory and the 16-byte entry. Both
    // numbers must change if the layout does.
    u16(hotX), u16(hotY), u32(40 + 16 + 8), u32(22);
    // The height is given as 4 for an image 2 pixels high, because a cursor's bitmap header counts
    // the colour rows and the mask rows together.
    u32(40), u32(2), u32(4), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 4; ++i)
        u32(0xff000000);
    u32(0), u32(0);
    return b;
}

// Returns void because QVERIFY leaves the function with a plain return. A failed open therefore
// marks the test as failed but ends only this helper, and the caller runs on. The file is flushed
// and closed when f goes out of scope, before the caller builds the window.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

void TestForm1::startsWithEmptySettings()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    QVERIFY(t.dialogs.shown.isEmpty());
    QCOMPARE(form.windowTitle(), QStringLiteral("Addrovex"));
    QCOMPARE(t.dialogs.appTitle(), QStringLiteral("Addrovex"));
    QCOMPARE(testing::control<QCheckBox>(form, "Check14")->checkState(), Qt::Unchecked);
    QCOMPARE(testing::control<QCheckBox>(form, "Check1")->checkState(), Qt::Unchecked);
    QCOMPARE(testing::control<QCheckBox>(form, "Check2")->checkState(), Qt::Unchecked);
    // Showing the defaults must not write them back: start-up counts no write.
    QCOMPARE(t.settings.writes, 0);
    QCOMPARE(form.fileRows().columnCount(), 1);
    QCOMPARE(form.fileRows().columnTitle(0), QStringLiteral("MSG File(s)"));
    QCOMPARE(form.fileRows().columnWidth(0), 6700);
    QCOMPARE(form.resultRows().columnTitle(0), QStringLiteral("Results"));
    QCOMPARE(form.resultRows().columnWidth(0), 7300);
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->value(), 0);
    QVERIFY(!form.windowIcon().isNull());
}

void TestForm1::restoresStoredOptions()
{
    testing::TestForm t;
    t.settings.values = {{"Check14", "1"}, {"Check1", "1"}, {"Check2", "1"}};
    app::Form1& form = t.build();
    QVERIFY(t.dialogs.shown.isEmpty());
    QCOMPARE(testing::control<QCheckBox>(form, "Check14")->checkState(), Qt::Checked);
    QCOMPARE(testing::control<QCheckBox>(form, "Check1")->checkState(), Qt::Checked);
    QCOMPARE(testing::control<QCheckBox>(form, "Check2")->checkState(), Qt::Checked);
}

void TestForm1::brokenOption_data()
{
    QTest::addColumn<QString>("check14");
    QTest::addColumn<QString>("description");
    QTest::addRow("not a number") << "yes"
                                  << "Type mismatch";
    QTest::addRow("empty") << ""
                           << "Type mismatch";
    // 70000 is a number but does not fit 16 bits, signed or unsigned, so it fails in the
    // conversion; 5 below converts and fails only as a check state.
    QTest::addRow("out of 16 bits") << "70000"
                                    << "Overflow";
    QTest::addRow("not a check value") << "5"
                                       << "Invalid property value";
}

void TestForm1::brokenOption()
{
    QFETCH(QString, check14);
    QFETCH(QString, description);
    testing::TestForm t;
    t.settings.values = {{"Check14", check14}, {"Check1", "1"}};
    app::Form1& form = t.build();
    // Comparing the whole list also proves that the bad value caused exactly one report.
    QCOMPARE(t.dialogs.messages(),
             QStringList{description + "\r\nin Corvane2017/04/05.Form1.Form_Load at line 138\r\r"
                                       "Please email screenshot of this message to " ADDROVEX_SUPPORT_EMAIL_FOR_TESTS});
    QCOMPARE(t.dialogs.shown.at(0).title, QStringLiteral("Application Error"));
    QCOMPARE(testing::control<QCheckBox>(form, "Check14")->checkState(), Qt::Unchecked);
    // Start-up went on with the next step.
    QCOMPARE(testing::control<QCheckBox>(form, "Check1")->checkState(), Qt::Checked);
}

void TestForm1::clickStoresOption()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    // A check box reacts only to clicks on its indicator or label, and the widget may be wider
    // than both, so the click goes 5 pixels in from the left edge at half height, not to the
    // centre.
    QTest::mouseClick(testing::control<QCheckBox>(form, "Check14"), Qt::LeftButton, {},
                      QPoint(5, testing::control<QCheckBox>(form, "Check14")->height() / 2));
    QCOMPARE(t.settings.values.value("Check14"), QStringLiteral("1"));
    QTest::mouseClick(testing::control<QCheckBox>(form, "Check14"), Qt::LeftButton, {},
                      QPoint(5, testing::control<QCheckBox>(form, "Check14")->height() / 2));
    QCOMPARE(t.settings.values.value("Check14"), QStringLiteral("0"));
    QTest::mouseClick(testing::control<QCheckBox>(form, "Check1"), Qt::LeftButton, {},
                      QPoint(5, testing::control<QCheckBox>(form, "Check1")->height() / 2));
    QCOMPARE(t.settings.values.value("Check1"), QStringLiteral("1"));
    QTest::mouseClick(testing::control<QCheckBox>(form, "Check2"), Qt::LeftButton, {},
                      QPoint(5, testing::control<QCheckBox>(form, "Check2")->height() / 2));
    QCOMPARE(t.settings.values.value("Check2"), QStringLiteral("1"));
    // One write per click: Check14 on and off, then Check1 and Check2, make four.
    QCOMPARE(t.settings.writes, 4);
}

void TestForm1::layoutMatchesTwips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    // clang-format off
    QTest::addRow("ListView1")    << "ListView1"    << QRect(120, 90, 7800, 2300)    << "";
    QTest::addRow("PushButton1")  << "PushButton1"  << QRect(120, 2490, 3840, 405)   << "Add MSG Files";
    QTest::addRow("PushButton5")  << "PushButton5"  << QRect(4080, 2490, 3840, 405)  << "Add All MSG Files In Folder";
    QTest::addRow("PushButton21") << "PushButton21" << QRect(120, 3000, 3840, 405)   << "Load List Of Files From Text File";
    QTest::addRow("PushButton14") << "PushButton14" << QRect(4080, 3000, 3840, 405)  << "Clear List";
    QTest::addRow("PushButton3")  << "PushButton3"  << QRect(120, 3510, 3840, 405)   << "Remove Filenames Containing X";
    QTest::addRow("PushButton11") << "PushButton11" << QRect(4080, 3510, 3840, 405)  << "Remove Filenames Not Cont. X";
    QTest::addRow("PushButton22") << "PushButton22" << QRect(120, 4020, 3840, 405)   << "Help";
    QTest::addRow("PushButton23") << "PushButton23" << QRect(4080, 4020, 3840, 405)  << "Load Sample/Example Files";
    QTest::addRow("Frame2")       << "Frame2"       << QRect(120, 4455, 7800, 1720)  << "Extraction Options";
    // These positions count from Frame2, the parent of the check boxes, not from the window:
    // Check3 ends at 1350 + 255 = 1605, inside the frame's height of 1720.
    QTest::addRow("Check14")      << "Check14"      << QRect(240, 300, 4335, 255)    << "Show source filename next to extracted emails";
    QTest::addRow("Check1")       << "Check1"       << QRect(240, 650, 3735, 255)    << "Remove duplicate results";
    QTest::addRow("Check2")       << "Check2"       << QRect(240, 1000, 7440, 255)
                                  << "Read every part of each message (recipients, Cc, HTML, RTF, attachments)";
    QTest::addRow("Check3")       << "Check3"       << QRect(240, 1350, 7440, 255)
                                  << "Leave out automated, mailing-list and bounced addresses";
    QTest::addRow("PushButton13") << "PushButton13" << QRect(120, 6280, 7800, 405)   << "Start Extracting";
    QTest::addRow("ListView2")    << "ListView2"    << QRect(120, 6775, 7800, 1595)  << "";
    QTest::addRow("PushButton6")  << "PushButton6"  << QRect(120, 8490, 3840, 405)   << "Save Results As Text File";
    QTest::addRow("PushButton12") << "PushButton12" << QRect(4080, 8490, 3840, 405)  << "Save Results As Excel File";
    QTest::addRow("PushButton18") << "PushButton18" << QRect(120, 9000, 3840, 405)   << "Copy Results To Clipboard";
    QTest::addRow("PushButton9")  << "PushButton9"  << QRect(4080, 9000, 3840, 405)  << "Clear List";
    QTest::addRow("PushButton19") << "PushButton19" << QRect(120, 9510, 3840, 405)   << "Remove Results Containing X";
    QTest::addRow("PushButton20") << "PushButton20" << QRect(4080, 9510, 3840, 405)  << "Remove Results Not Containing X";
    QTest::addRow("ProgressBar1") << "ProgressBar1" << QRect(120, 10035, 7800, 405)  << "";
    // clang-format on
}

void TestForm1::layoutMatchesTwips()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    testing::TestForm t;
    app::Form1& form = t.build();
    // The right-hand controls end at 4080 + 3840 = 7920 twips and the progress bar at 10035 + 405
    // = 10440; with a margin of 120 that is 8040 / 15 = 536 and 10560 / 15 = 704 pixels.
    QCOMPARE(form.size(), QSize(536, 704));
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    // 15 twips make a pixel at 96 dpi, and adding 7 before the division rounds to the nearest: 650
    // gives 657 / 15 = 43, 1720 gives 1727 / 15 = 115. This holds for values from 0 up, as in the
    // table.
    auto round = [](int v) { return (v + 7) / 15; };
    QCOMPARE(w->geometry(), QRect(round(twips.x()), round(twips.y()), round(twips.width()), round(twips.height())));
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        QCOMPARE(b->text(), caption);
    if (auto* g = qobject_cast<QGroupBox*>(w))
        QCOMPARE(g->title(), caption);
}

void TestForm1::helpBox()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    QTest::mouseClick(testing::control<QPushButton>(form, "PushButton22"), Qt::LeftButton);
    QCOMPARE(t.dialogs.shown.size(), 1);
    QCOMPARE(t.dialogs.shown.at(0).text,
             QStringLiteral("Questions? Please contact Team Tarnwell at " ADDROVEX_CONTACT_PAGE_FOR_TESTS));
    QCOMPARE(t.dialogs.shown.at(0).title, QStringLiteral("Addrovex"));
    QCOMPARE(t.dialogs.shown.at(0).icon, platform::Icon::None);
    QCOMPARE(t.dialogs.shown.at(0).buttons, platform::Buttons::Ok);
}

void TestForm1::homePageOpensOnlyOnSeven_data()
{
    QTest::addColumn<int>("drawn");
    QTest::addColumn<int>("opened");
    // Only 7 opens the page. The rows 6 and 100 would catch a condition that compares by less or
    // greater instead of equality.
    QTest::addRow("1") << 1 << 0;
    QTest::addRow("6") << 6 << 0;
    QTest::addRow("7") << 7 << 1;
    QTest::addRow("100") << 100 << 0;
}

void TestForm1::homePageOpensOnlyOnSeven()
{
    QFETCH(int, drawn);
    QFETCH(int, opened);
    testing::TestForm t;
    t.drawn = drawn;
    t.build();
    QCOMPARE(t.desktop.opened.size(), opened);
    if (opened)
        QCOMPARE(t.desktop.opened.at(0), QUrl(QStringLiteral(ADDROVEX_HOME_PAGE_FOR_TESTS)));
}

void TestForm1::skinGreysBackgrounds()
{
    testing::TestForm plain;
    app::Form1& white = plain.build();
    QCOMPARE(testing::control<QGroupBox>(white, "Frame2")->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(testing::control<QCheckBox>(white, "Check1")->palette().color(QPalette::Window), QColor(Qt::white));

    testing::TestForm skinned;
    QVERIFY(QDir(skinned.programFolder.path()).mkpath("x"));
    QFile skin(skinned.programFolder.filePath("x/o.cjs"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.write("QPushButton { color: rgb(1, 2, 3); }");
    skin.close();
    app::Form1& grey = skinned.build();
    QVERIFY(skinned.dialogs.shown.isEmpty());
    // The grey isn't fixed as a number: the group box just must not be white, and the check box
    // must match the window's own background, whatever the palette makes that.
    QVERIFY(testing::control<QGroupBox>(grey, "Frame2")->palette().color(QPalette::Window) != QColor(Qt::white));
    QCOMPARE(testing::control<QCheckBox>(grey, "Check14")->palette().color(QPalette::Window),
             grey.palette().color(QPalette::Window));
    QVERIFY(grey.styleSheet().contains("rgb(1, 2, 3)"));
}

void TestForm1::pointerRules()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.isBusy());
    form.setBusy();
    QVERIFY(form.isBusy());
    // Crossing a list and a button with the mouse must leave the busy state alone; here only
    // setDefaultPointer() ends it. A tree widget gets its mouse events through its viewport, so
    // the move is aimed there.
    QTest::mouseMove(testing::control<QTreeWidget>(form, "ListView2")->viewport(), QPoint(10, 10));
    QTest::mouseMove(testing::control<QPushButton>(form, "PushButton6"), QPoint(10, 10));
    QVERIFY(form.isBusy());
    form.setDefaultPointer();
    QVERIFY(!form.isBusy());
}

void TestForm1::closeEndsProgram()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    QVERIFY(form.close());
    QVERIFY(t.ended);
}

void TestForm1::handCursor()
{
    testing::TestForm t;
    // The hotspot (1, 0) has two different coordinates, so a reader that swaps them would give (0,
    // 1) and fail.
    writeFile(t.programFolder.filePath("HAND-M.CUR"), tinyCursor(1, 0));
    app::Form1& form = t.build();
    QVERIFY(t.dialogs.shown.isEmpty());
    QVERIFY(form.customPointer().has_value());
    QCOMPARE(form.customPointer()->hotSpot(), QPoint(1, 0));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseMove(testing::control<QPushButton>(form, "PushButton13"), QPoint(5, 5));
    // It is the window's own cursor that changes as the mouse moves: a bitmap over the button, the
    // arrow again over the list.
    QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
    QTest::mouseMove(testing::control<QTreeWidget>(form, "ListView1")->viewport(), QPoint(5, 5));
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
}

void TestForm1::brokenHandCursor()
{
    testing::TestForm t;
    writeFile(t.programFolder.filePath("HAND-M.CUR"), "not a cursor");
    app::Form1& form = t.build();
    // A cursor file that can't be read costs one report and the custom pointer, not the window:
    // build() still returns a form with its title.
    QCOMPARE(t.dialogs.messages().size(), 1);
    QVERIFY(t.dialogs.messages().at(0).contains(".Form_Load at line 108\r\r"));
    QVERIFY(!form.customPointer().has_value());
    QCOMPARE(form.windowTitle(), QStringLiteral("Addrovex"));
}

QTEST_MAIN(TestForm1)
#include "TestForm1.moc"
