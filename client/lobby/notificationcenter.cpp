#include "notificationcenter.h"

NotificationCenter *NotificationCenter::instance()
{
    // Never deleted: pages may still be connected while the process ends.
    static NotificationCenter *const center = new NotificationCenter;
    return center;
}
