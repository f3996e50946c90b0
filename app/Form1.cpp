/*
 * Builds a fixed-size window of two lists, buttons, options and a progress bar, and hands the
 * button clicks other than Help to three action objects, which call back through the interfaces
 * the window implements. The constructor creates and places the controls, wraps the lists in row
 * adapters, connects the actions and last calls load(), which restores the stored options. Later
 * clicks on an option write it back to the settings. The window's own cursor doubles as the busy
 * flag. Closing notifies the results action, lets pending events run, stops the extraction and
 * then ends the program.
 */
#include "app/Form1.h"

#include "BuildConfig.h"
#include "app/AppIcon.h"
#include "app/AppTitle.h"
#include "app/FileListEvents.h"
#include "app/TextProgressBar.h"
#include "extract/ExtractActions.h"
#include "filelist/FileListActions.h"
#include "inputs/MailFileNames.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/Settings.h"
#include "platform/Steps.h"
#include "platform/qt/TreeRowList.h"
#include "results/ResultsActions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTime>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>

namespace app {

namespace {

// Serves as the window title and, through DeriveAppTitle(), as the title for the dialogs. It has
// no space, so that function returns it uncut.
const QString ProductTitle = QStringLiteral("Addrovex");
// The third option's row: the frame grows by it, and the results list gives it up, so nothing else moves.
constexpr int ReadEveryPartRow = 350;
// In twips, like the row above. Together the two take 700 from the results list's 2295 and leave
// it 1595.
constexpr int LeaveOutAutomatedRow = 350;

int px(int twips)
{
    return platform::TreeRowList::pixelsFromTwips(twips);
}

void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(px(left), px(top), px(width), px(height));
}

void setBackground(QWidget* w, const QColor& colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    // Check boxes paint their background in the button role; the window colour is what is meant here.
    w->setBackgroundRole(QPalette::Window);
    // Without this the widget would show its parent's background and the colour set above would
    // have no effect.
    w->setAutoFillBackground(true);
}

QTreeWidget* makeReportList(QWidget* parent, const char* name, const QString& toolTip)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setToolTip(toolTip);
    list->header()->setStretchLastSection(false);
    // Without tracking, moves arrive just while a mouse button is held, and eventFilter() could
    // not reset the pointer once it has left a push button.
    list->viewport()->setMouseTracking(true);
    list->setColumnCount(1);
    // Qt would otherwise show "1" as the caption; the blank stands until load() adds the named
    // column.
    list->headerItem()->setText(0, QString());
    return list;
}

} // namespace

// CustomizeWindowHint drops the default title-bar set, so the hints listed here leave the window
// without a maximise button, in keeping with its fixed size. The order in the body matters: the
// adapters wrap lists that createControls() makes, and load() uses the adapters, the check boxes
// and m_services.
Form1::Form1(Services services, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_services(std::move(services))
{
    setObjectName(QStringLiteral("Form1"));
    // Stands until load() sets the product title.
    setWindowTitle(QStringLiteral("Form1"));
    createControls();
    placeControls();
    m_fileRows = std::make_unique<platform::TreeRowList>(m_filesView);
    m_resultRows = std::make_unique<platform::TreeRowList>(m_resultsView);
    // Each action object receives the window as the interface it calls back on, and lives as long
    // as the window through its unique_ptr.
    m_extract = std::make_unique<extract::ExtractActions>(*this);
    connect(m_startButton, &QPushButton::clicked, m_extract.get(), &extract::ExtractActions::startExtracting);
    m_fileList = std::make_unique<filelist::FileListActions>(*this);
    filelist::FileListActions* fileList = m_fileList.get();
    connect(m_addFilesButton, &QPushButton::clicked, fileList, &filelist::FileListActions::addFiles);
    connect(m_addFolderButton, &QPushButton::clicked, fileList, &filelist::FileListActions::addFolder);
    connect(m_loadListButton, &QPushButton::clicked, fileList, &filelist::FileListActions::loadListFiles);
    connect(m_clearFilesButton, &QPushButton::clicked, fileList, &filelist::FileListActions::clearFiles);
    connect(m_samplesButton, &QPushButton::clicked, fileList, &filelist::FileListActions::loadSamples);
    // Owned by the list, which it takes as its QObject parent, so no member holds it.
    new FileListEvents(m_filesView, *fileList);
    m_results = std::make_unique<results::ResultsActions>(*this);
    results::ResultsActions* results = m_results.get();
    connect(m_removeFilesContainingButton, &QPushButton::clicked, results,
            &results::ResultsActions::removeFilesContaining);
    connect(m_removeFilesNotContainingButton, &QPushButton::clicked, results,
            &results::ResultsActions::removeFilesNotContaining);
    connect(m_removeResultsContainingButton, &QPushButton::clicked, results,
            &results::ResultsActions::removeResultsContaining);
    connect(m_removeResultsNotContainingButton, &QPushButton::clicked, results,
            &results::ResultsActions::removeResultsNotContaining);
    connect(m_clearResultsButton, &QPushButton::clicked, results, &results::ResultsActions::clearResults);
    connect(m_copyButton, &QPushButton::clicked, results, &results::ResultsActions::copyResults);
    connect(m_saveTextButton, &QPushButton::clicked, results, &results::ResultsActions::saveResultsAsText);
    connect(m_saveWorkbookButton, &QPushButton::clicked, results, &results::ResultsActions::saveResultsAsWorkbook);
    // The signal delivers an item while the action works by row, so the item is first turned into
    // its top-level index.
    connect(m_resultsView, &QTreeWidget::itemDoubleClicked, results, [this, results](QTreeWidgetItem* item) {
        results->removeResult(m_resultsView->indexOfTopLevelItem(item));
    });
    load();
}

// Defaulted here because the unique_ptr members need the complete RowList type to delete it, and
// the window's header just forward-declares that class.
Form1::~Form1() = default;

// Gives the widget pointers their first value; they have no initialiser, so nothing may touch a
// control before this has run. Positions are left to placeControls().
void Form1::createControls()
{
    setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
    setBackground(this, Qt::white);
    setMouseTracking(true);

    m_filesView = makeReportList(this, "ListView1",
                                 QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                                                "to right and out of window to reveal full names."));
    m_resultsView = makeReportList(
        this, "ListView2",
        QStringLiteral("Double-click item to remove it. Move | line to right and out of window to reveal full names."));

    // Takes the member by reference, so one call creates the button and stores its pointer. The
    // event filter is what lets eventFilter() show the hand over it.
    auto button = [this](QPushButton*& member, const char* name, const QString& caption) {
        member = new QPushButton(caption, this);
        member->setObjectName(QLatin1String(name));
        member->installEventFilter(this);
    };
    button(m_addFilesButton, "PushButton1", QStringLiteral("Add MSG Files"));
    button(m_addFolderButton, "PushButton5", QStringLiteral("Add All MSG Files In Folder"));
    button(m_loadListButton, "PushButton21", QStringLiteral("Load List Of Files From Text File"));
    button(m_clearFilesButton, "PushButton14", QStringLiteral("Clear List"));
    button(m_removeFilesContainingButton, "PushButton3", QStringLiteral("Remove Filenames Containing X"));
    button(m_removeFilesNotContainingButton, "PushButton11", QStringLiteral("Remove Filenames Not Cont. X"));
    button(m_helpButton, "PushButton22", QStringLiteral("Help"));
    button(m_samplesButton, "PushButton23", QStringLiteral("Load Sample/Example Files"));
    button(m_startButton, "PushButton13", QStringLiteral("Start Extracting"));
    button(m_saveTextButton, "PushButton6", QStringLiteral("Save Results As Text File"));
    button(m_saveWorkbookButton, "PushButton12", QStringLiteral("Save Results As Excel File"));
    button(m_copyButton, "PushButton18", QStringLiteral("Copy Results To Clipboard"));
    button(m_clearResultsButton, "PushButton9", QStringLiteral("Clear List"));
    button(m_removeResultsContainingButton, "PushButton19", QStringLiteral("Remove Results Containing X"));
    button(m_removeResultsNotContainingButton, "PushButton20", QStringLiteral("Remove Results Not Containing X"));

    m_optionsFrame = new QGroupBox(QStringLiteral("Extraction Options"), this);
    m_optionsFrame->setObjectName(QStringLiteral("Frame2"));
    m_optionsFrame->setMouseTracking(true);
    setBackground(m_optionsFrame, Qt::white);
    m_showSourceBox = new QCheckBox(QStringLiteral("Show source filename next to extracted emails"), m_optionsFrame);
    m_showSourceBox->setObjectName(QStringLiteral("Check14"));
    m_removeDuplicatesBox = new QCheckBox(QStringLiteral("Remove duplicate results"), m_optionsFrame);
    m_removeDuplicatesBox->setObjectName(QStringLiteral("Check1"));
    m_readEveryPartBox = new QCheckBox(
        QStringLiteral("Read every part of each message (recipients, Cc, HTML, RTF, attachments)"), m_optionsFrame);
    m_readEveryPartBox->setObjectName(QStringLiteral("Check2"));
    m_leaveOutAutomatedBox =
        new QCheckBox(QStringLiteral("Leave out automated, mailing-list and bounced addresses"), m_optionsFrame);
    m_leaveOutAutomatedBox->setObjectName(QStringLiteral("Check3"));
    // Matches the full-reading box, which starts clear. When a stored 0 is restored, that box does
    // not change and sends no stateChanged, so this initial state has to be right by itself.
    m_leaveOutAutomatedBox->setEnabled(false);
    setBackground(m_showSourceBox, Qt::white);
    setBackground(m_removeDuplicatesBox, Qt::white);
    setBackground(m_readEveryPartBox, Qt::white);
    setBackground(m_leaveOutAutomatedBox, Qt::white);

    m_progressBar = new TextProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setText(QStringLiteral("Progress Bar"));

    // Mouse events over a list go to its viewport, so that is watched along with the list itself.
    // FileListEvents later installs its filter on the same two objects of the file list, and Qt
    // calls the filter installed last first.
    for (QWidget* w :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_optionsFrame), m_filesView->viewport(),
          m_resultsView->viewport(), static_cast<QWidget*>(m_filesView), static_cast<QWidget*>(m_resultsView)})
        w->installEventFilter(this);

    connect(m_helpButton, &QPushButton::clicked, this, &Form1::showHelp);
    // The signal is clicked, not stateChanged, because clicked is not sent by setCheckState():
    // restoring the options in load() therefore does not write them back to the settings.
    connect(m_removeDuplicatesBox, &QCheckBox::clicked, this, &Form1::storeRemoveDuplicates);
    connect(m_showSourceBox, &QCheckBox::clicked, this, &Form1::storeShowSource);
    connect(m_readEveryPartBox, &QCheckBox::clicked, this, &Form1::storeReadEveryPart);
    connect(m_leaveOutAutomatedBox, &QCheckBox::clicked, this, &Form1::storeLeaveOutAutomated);
    // Only the full reading knows which addresses are automated.
    connect(m_readEveryPartBox, &QCheckBox::stateChanged, this,
            [this] { m_leaveOutAutomatedBox->setEnabled(readsEveryPart()); });
}

// At 15 twips to a pixel the window is 536 by 704 pixels. The last control, the progress bar, ends
// at 10035 + 405 = 10440, which leaves 120 twips below it, the same as the left margin.
void Form1::placeControls()
{
    // The window's size and every position are in twips, 15 to a pixel at 96 dpi; Qt scales for high-dpi screens.
    setFixedSize(px(8040), px(10560));
    // clang-format off
    place(m_filesView,    120,   90,   7800, 2300);
    place(m_addFilesButton,  120,   2490, 3840, 405);
    place(m_addFolderButton,  4080,  2490, 3840, 405);
    place(m_loadListButton, 120,   3000, 3840, 405);
    place(m_clearFilesButton, 4080,  3000, 3840, 405);
    place(m_removeFilesContainingButton,  120,   3510, 3840, 405);
    place(m_removeFilesNotContainingButton, 4080,  3510, 3840, 405);
    place(m_helpButton, 120,   4020, 3840, 405);
    place(m_samplesButton, 4080,  4020, 3840, 405);
    place(m_optionsFrame,       120,   4455, 7800, 1020 + ReadEveryPartRow + LeaveOutAutomatedRow);
    // The check boxes are children of the frame, so their positions count from its corner. They
    // stand 350 apart, and the last ends at 1350 + 255 = 1605 inside the frame's 1720.
    place(m_showSourceBox,      240,   300,  4335, 255);
    place(m_removeDuplicatesBox,       240,   650,  3735, 255);
    place(m_readEveryPartBox,       240,   1000, 7440, 255);
    place(m_leaveOutAutomatedBox,   240,   1350, 7440, 255);
    place(m_startButton, 120,   5580 + ReadEveryPartRow + LeaveOutAutomatedRow, 7800, 405);
    // The top moves down by as much as the height shrinks, so the bottom edge stays at 6775 + 1595
    // = 8370, 120 above the save buttons. A further option row has to enter both values here, the
    // frame's height and the start button's top.
    place(m_resultsView,    120,   6075 + ReadEveryPartRow + LeaveOutAutomatedRow, 7800,
          2295 - ReadEveryPartRow - LeaveOutAutomatedRow);
    place(m_saveTextButton,  120,   8490, 3840, 405);
    place(m_saveWorkbookButton, 4080,  8490, 3840, 405);
    place(m_copyButton, 120,   9000, 3840, 405);
    place(m_clearResultsButton,  4080,  9000, 3840, 405);
    place(m_removeResultsContainingButton, 120,   9510, 3840, 405);
    place(m_removeResultsNotContainingButton, 4080,  9510, 3840, 405);
    place(m_progressBar, 120,   10035, 7800, 405);
    // clang-format on
}

Services& Form1::services()
{
    return m_services;
}

platform::Desktop& Form1::desktop()
{
    return m_services.desktop;
}

platform::Settings& Form1::settings()
{
    return m_services.settings;
}

QString Form1::programFolder() const
{
    return m_services.programFolder;
}

// The patterns follow the full-reading box as it stands at the moment of the call.
QStringList Form1::mailFilePatterns() const
{
    return inputs::messageFilePatterns(readsEveryPart());
}

// A grey box, value 2, counts as off: the full reading needs exactly 1.
bool Form1::readsEveryPart() const
{
    return readEveryPartOption() == 1;
}

// The current item wins if it is also selected. It can be current without being selected, for
// instance after a Ctrl+click has deselected it; then the first of selectedItems() is taken, which
// need not be the topmost row. With nothing selected the result is -1.
int Form1::selectedFileRow() const
{
    QTreeWidgetItem* item = m_filesView->currentItem();
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = m_filesView->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.first();
    }
    return item ? m_filesView->indexOfTopLevelItem(item) : -1;
}

platform::Dialogs& Form1::dialogs()
{
    return m_services.dialogs;
}

platform::RowList& Form1::fileRows()
{
    return *m_fileRows;
}

// Null while the constructor has not yet created the extract action; after that the answer is the
// action's own.
std::shared_ptr<const extract::ContactBook> Form1::lastContacts() const
{
    return m_extract ? m_extract->lastContacts() : nullptr;
}

platform::RowList& Form1::resultRows()
{
    return *m_resultRows;
}

// The cursor is the state itself, with no separate flag. WA_SetCursor tells whether this window
// has a cursor of its own, so an inherited wait pointer does not count. Any other cursor set on
// the window, or unsetting it, ends the busy state.
bool Form1::isBusy() const
{
    return testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::WaitCursor;
}

void Form1::setBusy()
{
    setCursor(Qt::WaitCursor);
}

void Form1::setDefaultPointer()
{
    unsetCursor();
}

// Handlers run inside this call, closeEvent() among them, so a caller can find the options, the
// lists or the busy mark changed when it returns.
void Form1::yield()
{
    QCoreApplication::processEvents();
}

void Form1::setProgressValue(int percent)
{
    m_progressBar->setValue(percent);
}

void Form1::setProgressText(const QString& text)
{
    m_progressBar->setText(text);
}

int Form1::showSourceOption() const
{
    return checkValue(m_showSourceBox);
}

int Form1::removeDuplicatesOption() const
{
    return checkValue(m_removeDuplicatesBox);
}

int Form1::readEveryPartOption() const
{
    return checkValue(m_readEveryPartBox);
}

// Reports the tick even while the box is greyed, so the value alone does not say that the option
// takes effect.
int Form1::leaveOutAutomatedOption() const
{
    return checkValue(m_leaveOutAutomatedBox);
}

int Form1::checkValue(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    }
    return 0;
}

std::optional<QCursor> Form1::customPointer() const
{
    return m_customPointer;
}

QCursor Form1::loadCursorFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Failure(QStringLiteral("File not found: ") + path);
    const QByteArray bytes = file.readAll();
    QImage image = QImage::fromData(bytes, "CUR");
    if (image.isNull())
        throw platform::Failure(QStringLiteral("Invalid picture"));
    // Qt reads the image of a .cur file but not its hotspot: take it from the first directory entry.
    int hotX = -1;
    // QCursor reads -1 as the middle of the image, so a file that fails the header test below
    // still gives a pointer.
    int hotY = -1;
    // Little-endian: the bytes 0x2C 0x01 give 44 + 256 = 300. The uchar cast keeps bytes from 0x80
    // up from turning negative.
    auto word = [&](int offset) { return int(uchar(bytes[offset])) | int(uchar(bytes[offset + 1])) << 8; };
    // The size test comes first because word(12) reads bytes 12 and 13. Type 2 marks a cursor; in
    // an icon, type 1, the same fields do not hold a hotspot.
    if (bytes.size() >= 14 && word(2) == 2) {
        hotX = word(10);
        hotY = word(12);
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

// Each piece runs as a step of its own, so a platform::Failure thrown inside a lambda reaches
// Steps together with that step's number.
void Form1::load()
{
    platform::Steps steps(dialogs(), QStringLiteral("Form_Load"));
    const QString folder = m_services.programFolder;
    steps.run(100, [&] { applySkin(); });
    const QString cursorFile = folder + QStringLiteral("/HAND-M.CUR");
    // Starts as false, so the pointer file is read just when the check has run to its end and
    // found it.
    bool cursorFound = false;
    steps.run(106, [&] { cursorFound = platform::IsExistingFile(cursorFile); });
    if (cursorFound)
        steps.run(108, [&] { m_customPointer = loadCursorFile(cursorFile); });
    steps.run(110, [&] { drawHomePage(); });
    steps.run(128, [&] { setWindowTitle(ProductTitle); });
    steps.run(128, [&] { setWindowIcon(AppIcon()); });
    steps.run(128, [&] { setAppTitle(); });
    steps.run(130, [&] { fileRows().addColumn(QStringLiteral("MSG File(s)"), 0); });
    steps.run(132, [&] { fileRows().setColumnWidth(0, 6700); });
    steps.run(134, [&] { resultRows().addColumn(QStringLiteral("Results"), 0); });
    steps.run(136, [&] { resultRows().setColumnWidth(0, 7300); });
    steps.run(138, [&] { restoreOption(m_showSourceBox, QStringLiteral("Check14")); });
    steps.run(140, [&] { restoreOption(m_removeDuplicatesBox, QStringLiteral("Check1")); });
    // If the stored value is 1, this changes the box and so runs the stateChanged handler from
    // createControls(), which enables the automated box.
    steps.run(142, [&] { restoreOption(m_readEveryPartBox, QStringLiteral("Check2")); });
    // Restored even while greyed, so the earlier choice is still there when the full reading is
    // switched on.
    steps.run(142, [&] { restoreOption(m_leaveOutAutomatedBox, QStringLiteral("Check3")); });
}

// A missing entry counts as "0". " 2 " gives grey and "1.4" gives set, while "abc" fails as a type
// mismatch, "40000" as an overflow and "3" as an invalid value. A failure leaves the box as it
// was.
void Form1::restoreOption(QCheckBox* box, const QString& name)
{
    const QString stored = m_services.settings.value(name, QStringLiteral("0"));
    // The stored text is read as a 16-bit integer; a check box takes 0, 1 and 2.
    bool isNumber = false;
    const double number = stored.trimmed().toDouble(&isNumber);
    if (!isNumber)
        throw platform::Failure(QStringLiteral("Type mismatch"));
    // Tested before rounding, so that a huge number never reaches the conversion to int. At the
    // upper end 32767.4 still rounds to 32767, but 32767.5 would become 32768.
    if (number < -32768.5 || number >= 32767.5)
        throw platform::Failure(QStringLiteral("Overflow"));
    // lround() takes halves away from zero: 0.5 becomes 1 and 1.5 becomes 2, while 2.5 becomes 3
    // and is refused below.
    const int value = int(std::lround(number));
    if (value < 0 || value > 2)
        throw platform::Failure(QStringLiteral("Invalid property value"));
    box->setCheckState(value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

// The skin is optional: without its file the white set in createControls() stays. With it, the
// palette's button colour replaces the white first, and the style sheet then applies to the window
// and its children.
void Form1::applySkin()
{
    const QString skinFile = m_services.programFolder + QStringLiteral("/x/o.cjs");
    if (!platform::IsOrdinaryFile(skinFile))
        return;
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_optionsFrame),
                       static_cast<QWidget*>(m_removeDuplicatesBox), static_cast<QWidget*>(m_showSourceBox),
                       static_cast<QWidget*>(m_readEveryPartBox), static_cast<QWidget*>(m_leaveOutAutomatedBox)})
        setBackground(w, buttonFace);
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Failure(QStringLiteral("Cannot load the skin ") + skinFile + QStringLiteral(": ") +
                                file.errorString());
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::drawHomePage()
{
    int number = 0;
    if (m_services.drawNumber) {
        number = m_services.drawNumber();
    } else {
        // Seeded with the second of the day, so two starts within the same second draw the same
        // number. generateDouble() stays below 1, which gives 1 to 100: 0.065 becomes 6, then 7.
        QRandomGenerator random(quint32(QTime::currentTime().msecsSinceStartOfDay() / 1000));
        number = int(random.generateDouble() * 100) + 1;
    }
    if (number == 7)
        m_services.desktop.openUrl(QUrl(QStringLiteral(ADDROVEX_HOME_PAGE)));
}

void Form1::setAppTitle()
{
    dialogs().setAppTitle(DeriveAppTitle(ProductTitle));
}

void Form1::showHelp()
{
    platform::Steps steps(dialogs(), QStringLiteral("PushButton22_Click"));
    steps.run(100, [&] {
        dialogs().inform(QStringLiteral("Questions? Please contact Team Tarnwell at ") +
                         QStringLiteral(ADDROVEX_CONTACT_PAGE));
    });
}

// The key is the one load() passes to restoreOption() for this box, so both must change together;
// the same holds for the three handlers below.
void Form1::storeRemoveDuplicates()
{
    m_services.settings.setValue(QStringLiteral("Check1"), QString::number(checkValue(m_removeDuplicatesBox)));
}

void Form1::storeShowSource()
{
    m_services.settings.setValue(QStringLiteral("Check14"), QString::number(checkValue(m_showSourceBox)));
}

void Form1::storeReadEveryPart()
{
    m_services.settings.setValue(QStringLiteral("Check2"), QString::number(checkValue(m_readEveryPartBox)));
}

void Form1::storeLeaveOutAutomated()
{
    m_services.settings.setValue(QStringLiteral("Check3"), QString::number(checkValue(m_leaveOutAutomatedBox)));
}

// Adjusts the pointer and passes the event on without consuming it. The cursor is set on the
// window and the buttons inherit it, so a move over another watched widget has to clear it again.
// While busy nothing is touched: replacing the wait cursor would also erase the mark isBusy()
// reads.
bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::MouseMove) && !isBusy()) {
        if (qobject_cast<QPushButton*>(watched)) {
            // Over a push button the pointer is the hand; with no hand image, the ordinary arrow.
            if (m_customPointer)
                setCursor(*m_customPointer);
            else
                unsetCursor();
        } else if (type == QEvent::MouseMove) {
            unsetCursor();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The order counts: the results action hears of the close before pending events run, the
// extraction stops while the window still exists, and ending the program comes last.
void Form1::closeEvent(QCloseEvent* event)
{
    // Pending events run twice; the close is never refused, and the program ends at once, even mid-run.
    m_results->windowClosing();
    yield();
    yield();
    // A full-reading run's threads must not outlive the window they report to.
    m_extract->stopRun();
    event->accept();
    if (m_services.endProgram)
        m_services.endProgram();
    else
        QCoreApplication::quit();
}

// Centres the window on its first showing only; without the flag a later show would move it from
// where the user put it. On an available area of 1920 by 1040 the 536 by 704 window goes to (959 -
// 267, 519 - 351) = (692, 168).
void Form1::showEvent(QShowEvent* event)
{
    if (!m_centred) {
        m_centred = true;
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

} // namespace app
