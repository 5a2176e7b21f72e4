#pragma once

#include "keepawake.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

// Desktop inhibit requests over D-Bus: the session's screen saver service for
// the display and the login manager's sleep and idle lock for the machine.
// Either one is asked only when its service exists; without them nothing is
// held and the result says so.
class DBusKeepAwake : public KeepAwake
{
public:
    DBusKeepAwake();
    DBusKeepAwake(const QDBusConnection &sessionBus, const QDBusConnection &systemBus);

    KeepAwakeResult keepAwake(const QString &appName, const QString &reason) override;

    static constexpr int kCallTimeoutMs = 3000;

private:
    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    // The login manager keeps its lock while this descriptor is open.
    QDBusUnixFileDescriptor m_sleepLock;
    quint32 m_screenSaverCookie = 0;
};
