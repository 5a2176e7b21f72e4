#include "mainrunner.h"

#include "app/mainapplication.h"
#include "runner/checkrunner.h"

#include <QDebug>

namespace runner {

MainRunner *MainRunner::create(const QString &action)
{
    qInfo().noquote() << QStringLiteral("create mainrunner, action:%1").arg(action);
    app::MainApplication *application = app::MainApplication::instance();
    if (action == QLatin1String("checkUpdate") && application)
        return new CheckRunner(CheckRunner::Inputs::fromApplication(*application));
    return nullptr;
}

} // namespace runner
