// Drives "Save Results As Excel File" of a real window for smoke-calc.sh: fills the results, clicks the button
// with the spreadsheet program the script names, and keeps the program (and so the workbook) alive until the
// script has seen the spreadsheet window. Usage: CalcSmokeDriver PROGRAM DONE-FILE
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROGRAM DONE-FILE\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString program = QFile::decodeName(argv[1]);
    const QString done = QFile::decodeName(argv[2]);

    testing::TestForm t;
    t.settings.values.insert(QStringLiteral("SpreadsheetProgram"), program);
    app::Form1& form = t.build();
    platform::RowList& results = form.resultRows();
    results.clearColumns();
    results.addColumn(QStringLiteral("Source Filename"), 3650);
    results.addColumn(QStringLiteral("Extraction Results"), 3650);
    results.appendRow({QStringLiteral("/home/ann/mail/Grüße.msg"), QStringLiteral("jörg@example.de")});
    results.appendRow({QStringLiteral("/home/ann/mail/=sum.msg"), QStringLiteral("=bob@example.org")});
    testing::control<QPushButton>(form, "PushButton12")->click();

    for (const QString& message : t.dialogs.messages())
        std::fprintf(stderr, "message box: %s\n", qPrintable(message));
    if (!t.dialogs.messages().isEmpty())
        return 1;

    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(done) && clock.elapsed() < 120000)
        QThread::msleep(100);
    return 0;
}
