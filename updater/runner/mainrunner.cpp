#include "mainrunner.h"

#include <QDebug>

namespace runner {

MainRunner *MainRunner::create(const QString &action)
{
    qInfo().noquote() << QStringLiteral("create mainrunner, action:%1").arg(action);
    return nullptr;
}

} // namespace runner
