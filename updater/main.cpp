// tcupdate: checks for an update of the client and reports to it, or installs
// one, as the action on its command line says.
#include "app/mainapplication.h"
#include "runner/mainrunner.h"
#include "utility/updaterlog.h"

#include <QDebug>

#include <memory>

int main(int argc, char **argv)
{
    app::MainApplication application(argc, argv, app::Platform::native());
    installUpdaterLog(application.logDirPath());
    int status = -1;
    if (!application.initialize()) {
        qCritical("application initialize failed");
        if (application.isUpgradeBusy())
            status = app::MainApplication::kUpgradeBusyStatus;
    } else if (application.isAnotherInstanceRunning()) {
        qDebug("multi instance running, quit now");
        status = 0;
    } else if (application.isRepairOnly()) {
        status = 0;
    } else {
        application.loadSkin();
        const std::shared_ptr<runner::MainRunner> mainRunner(runner::MainRunner::create(application.action()));
        if (!mainRunner) {
            qCritical().noquote() << QStringLiteral("main runner is invalid, action:%1").arg(application.action());
        } else if (!mainRunner->initialize()) {
            qCritical().noquote() << QStringLiteral("main runner init error, action:%1").arg(application.action());
        } else {
            const int result = mainRunner->run();
            qInfo().noquote() << QStringLiteral("main runner run complete, ret:%1").arg(result);
        }
    }
    application.uninitialize();
    uninstallUpdaterLog();
    return status;
}
