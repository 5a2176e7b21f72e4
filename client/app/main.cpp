#include "clientstartup.h"
#include "dbuskeepawake.h"
#include "linuxpentablets.h"
#include "log/tavrolog.h"
#include "nybreakpad.h"
#include "posixterminationwatcher.h"
#include "ugeedrivewin.h"
#include "updatecontroller.h"
#include "widgets/appfilter.h"
#include "widgets/qtsingleapplication.h"

#include <QProcess>

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(ClientInfo::kApplicationName);
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache, true);
    // The web view shares OpenGL contexts with the rest; set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtSingleApplication application(argc, argv, true);
    PlatformLayers layers;
    layers.keepAwake = std::make_unique<DBusKeepAwake>();
    layers.termination = std::make_unique<PosixTerminationWatcher>();
    layers.crashDumper = std::make_unique<NyBreakpad>();
    armProcessServices(layers);
    checkQtRuntime();
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    application.installEventFilter(new AppFilter(&application));
    QApplication::setQuitOnLastWindowClosed(true);
    initClientResources();

    // The updater check comes first: while it upgrades, no copy may run.
    if (UpdateController::instance()->isUpdaterRunning()) {
        TLOG_ERROR(QStringLiteral("Application is upgrading, quit."));
        return 0;
    }
    // An upgrade cut off half way is put right before this copy goes on, and
    // the installation as it was then starts in its place.
    switch (UpdateController::instance()->repairUnfinishedUpgrade(ClientInfo::kRepairTimeoutMs)) {
    case UpdateController::Repair::Repaired:
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
        return 0;
    case UpdateController::Repair::Failed:
    case UpdateController::Repair::NotNeeded:
        break;
    }
    if (application.isRunning()) {
        application.sendMessage(forwardedMessage(argc, argv), ClientInfo::kForwardTimeoutMs);
        TLOG_ERROR(QStringLiteral("Application is running, quit."));
        return 0;
    }
    // The other tablet library is started once, by the copy that runs, and
    // kept until the end.
    LinuxUgeeSignLibrary ugeeLibrary;
    const UgeeDriveWin ugeeTablets(&ugeeLibrary);
    start(&application, layers);
    // What is left is the libraries' end: the web engine's, the tablets',
    // the desktop's, and the static objects'.
    noteShutdownDone(ClientInfo::kNormalExitCode);
    return ClientInfo::kNormalExitCode;
}
