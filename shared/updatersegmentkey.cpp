#include "updatersegmentkey.h"

#include "privatefolder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString keyFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isUsersAlone(runtime))
        return runtime;
    return QDir::tempPath() + QStringLiteral("/tcupdate-%1").arg(::geteuid());
}

} // namespace

QString updaterSegmentKey(const QString &role)
{
    return keyFolder() + QStringLiteral("/tcupdate_sharedmemory{6AE477CF-DFB8-48DD-AB08-49716A84A5F3}_") + role;
}

bool makeUpdaterSegmentFolder(const QString &key, QString *error)
{
    return makeUsersFolder(QFileInfo(key).path(), error);
}
