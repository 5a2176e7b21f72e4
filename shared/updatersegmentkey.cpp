#include "updatersegmentkey.h"

#include <unistd.h>

QString updaterSegmentKey(const QString &role)
{
    return updaterSegmentKey(role, uint(::getuid()));
}

QString updaterSegmentKey(const QString &role, uint userId)
{
    return QStringLiteral("tcupdate_sharedmemory{6AE477CF-DFB8-48DD-AB08-49716A84A5F3}_") + role
        + QStringLiteral("_%1").arg(userId);
}
