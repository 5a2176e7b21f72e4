#include "mainrunner.h"

#include "app/mainapplication.h"
#include "runner/checkrunner.h"
#include "runner/upgraderunner.h"

#include <QDebug>

namespace runner {

MainRunner *MainRunner::create(const QString &action)
{
    qInfo().noquote() << QStringLiteral("create mainrunner, action:%1").arg(action);
    app::MainApplication *application = app::MainApplication::instance();
    if (!application)
        return nullptr;
    if (action == QLatin1String("checkUpdate"))
        return new CheckRunner(CheckRunner::Inputs::fromApplication(*application));
    if (action == QLatin1String("upgrade") || action == QLatin1String("realUpgrade")) {
        auto *upgrade = new UpgradeRunner(UpgradeRunner::Inputs::fromApplication(*application));
        QObject::connect(application, &app::MainApplication::signal_activeUpgradeDialog, upgrade,
                         &UpgradeRunner::onActiveDialog);
        return upgrade;
    }
    return nullptr;
}

} // namespace runner
