#include "app/Form1.h"
#include "app/ProgramFolder.h"
#include "extract/ConverterFolder.h"
#include "platform/Settings.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationName(QStringLiteral("Addrovex"));

    platform::QtDialogs dialogs;
    platform::UserSettings settings;
    platform::QtDesktop desktop;
    app::Services services{dialogs, settings, desktop, app::ProgramFolder(QCoreApplication::applicationDirPath()),
                           {},      {}};
    // Closing the window ends the program at once, even from inside a running extraction; no destructor runs
    // then, so the converter's private folder is removed here.
    services.endProgram = [] {
        extract::removeConverterFolders();
        std::_Exit(0);
    };

    app::Form1 window(services);
    dialogs.setParent(&window);
    window.show();
    return QApplication::exec();
}
