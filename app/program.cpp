#include "app/program.h"

#include <QApplication>
#include <QScreen>

#include "core/appglobals.h"
#include "core/messagehandler.h"
#include "core/metatypes.h"
#include "core/programarguments.h"
#include "core/utility.h"
#include "core/windowplacement.h"
#include "operations/tempfolder.h"
#include "ui/handlers/handlertypes.h"
#include "ui/handlers/operationstarter.h"
#include "ui/mainwindow2.h"

int runProgram(int argc, char *argv[], const std::function<void(MainWindow2 *)> &started)
{
    Utility::PrintBackTrace();
    // Fixes the data folder; no organisation name on purpose.
    QCoreApplication::setApplicationName(QStringLiteral("VelmorUpdater"));
    appGlobals = new AppGlobals;
    qInstallMessageHandler(messageHandler);
    AppGlobals::ToggleConsole(true);

    QApplication app(argc, argv);
    application = &app;
    // A Wayland desktop ties the window to its menu entry (name, icon) by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELMOR_APP_ID));
    MainWindow2::configureApplication();
    RegisterMetaTypes();
    RegisterHandlerTypes();

    auto *window = new MainWindow2(nullptr);
    if (!hasProgramArgument(QStringLiteral("resident"))) {
        window->show();
        // The default screen, as the desktop's screen -1 names it.
        window->move(startWindowPosition(window->geometry().size(), QGuiApplication::primaryScreen()->size()));
    }
    mainWindow = window;

    if (!debugMode) {
        bool mayRun = true;
        try {
            mayRun = appGlobals->CheckSingleInstance();
        } catch (...) {
            // A failing guard never keeps the program from running.
        }
        if (!mayRun) {
            delete window;
            return 0;
        }
        // What earlier runs left; the folders of a copy that the guard let
        // run beside this one are held by it and stay.
        CleanUpAfterEarlierRuns();
    }

    // Only a copy that may run deletes the old log, registers itself and
    // starts its timers.
    window->startUp();
    if (started)
        started(window);
    const int status = app.exec();
    // No handler may outlive the window it reaches into.
    OperationStarter::finishAll();
    delete window;
    return status;
}
