#pragma once

#include "keepawake.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

// Desktop inhibit requests over D-Bus: the session's screen saver service for
// the display and the login manager's sleep and idle lock for the machine.
// Either one is asked only when its service exists; without them nothing is
// held and the result says so. Every call, the service lookups included,
// waits at most callTimeoutMs: a bus that hangs costs start-up seconds, not
// the bus library's default of 25 s per call.
class DBusKeepAwake : public KeepAwake
{
public:
    static constexpr int kCallTimeoutMs = 3000;

    DBusKeepAwake();
    DBusKeepAwake(const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
                  int callTimeoutMs = kCallTimeoutMs);

    KeepAwakeResult keepAwake(const QString &appName, const QString &reason) override;

private:
    bool serviceExists(const QDBusConnection &bus, const QString &service) const;
    QDBusMessage call(const QDBusConnection &bus, const QDBusMessage &request) const;

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    const int m_callTimeoutMs;
    // The login manager keeps its lock while this descriptor is open.
    QDBusUnixFileDescriptor m_sleepLock;
    quint32 m_screenSaverCookie = 0;
};
