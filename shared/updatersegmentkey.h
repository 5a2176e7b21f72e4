#pragma once

#include <QString>

// The key of the one-byte shared-memory segment the updater holds while it
// runs for a role; the client looks for it at start. Made per user, so that
// another user's updater never counts.
QString updaterSegmentKey(const QString &role);
// The same for a given user id.
QString updaterSegmentKey(const QString &role, uint userId);
