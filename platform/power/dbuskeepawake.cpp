/*
 * Asks the desktop over D-Bus to hold off display blanking and machine sleep. The two requests are
 * independent: each first looks its service up on its own bus, then sends Inhibit, and adds one
 * note to the result's detail whatever the outcome. All traffic goes through one blocking helper
 * with the object's time-out. The sleep lock lives in a member descriptor, so the object must
 * outlive the time the machine is to stay awake.
 */
#include "dbuskeepawake.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace {

const char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
const char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
const char kLoginService[] = "org.freedesktop.login1";
const char kLoginPath[] = "/org/freedesktop/login1";
const char kLoginInterface[] = "org.freedesktop.login1.Manager";

// Builds a request to the bus daemon itself, which answers for all services.
QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

DBusKeepAwake::DBusKeepAwake()
    : DBusKeepAwake(QDBusConnection::sessionBus(), QDBusConnection::systemBus())
{ }

DBusKeepAwake::DBusKeepAwake(const QDBusConnection &sessionBus, const QDBusConnection &systemBus, int callTimeoutMs)
    : m_sessionBus(sessionBus)
    , m_systemBus(systemBus)
    , m_callTimeoutMs(callTimeoutMs)
{ }

// Blocks the calling thread. A time-out comes back as an error message, which makes the QDBusReply
// built from it invalid, so callers need only isValid().
QDBusMessage DBusKeepAwake::call(const QDBusConnection &bus, const QDBusMessage &request) const
{
    return bus.call(request, QDBus::Block, m_callTimeoutMs);
}

// Asks the bus itself, with this object's time-out: the bus interface's own
// lookups would wait the library's default.
bool DBusKeepAwake::serviceExists(const QDBusConnection &bus, const QString &service) const
{
    // Without a connection the answer is no at once, with no time-out to wait for.
    if (!bus.isConnected())
        return false;
    // With both buses hung, keepAwake ends after two of these lookups: at 3000 ms each, about 6 s.
    QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
    hasOwner << service;
    const QDBusReply<bool> owned = call(bus, hasOwner);
    // A bus that does not answer this will not answer the next question either.
    if (!owned.isValid())
        return false;
    if (owned.value())
        return true;
    // A service that is not running still counts when the bus can start it on request; the Inhibit
    // call then does so.
    const QDBusReply<QStringList> activatable = call(bus, busCall(QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(service);
}

KeepAwakeResult DBusKeepAwake::keepAwake(const QString &appName, const QString &reason)
{
    KeepAwakeResult result;
    QStringList notes;

    if (serviceExists(m_sessionBus, kScreenSaverService)) {
        QDBusMessage request = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                              kScreenSaverService, QStringLiteral("Inhibit"));
        request << appName << reason;
        const QDBusReply<quint32> reply = call(m_sessionBus, request);
        result.display = reply.isValid();
        if (result.display) {
            // Kept and logged only: a request has no release, so nothing hands the cookie back.
            m_screenSaverCookie = reply.value();
            notes << QStringLiteral("display inhibit held (cookie %1)").arg(m_screenSaverCookie);
        } else {
            notes << QStringLiteral("display inhibit refused: %1").arg(reply.error().message());
        }
    } else {
        notes << QStringLiteral("no screen saver service");
    }

    if (serviceExists(m_systemBus, kLoginService)) {
        QDBusMessage request
            = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginInterface, QStringLiteral("Inhibit"));
        // What to hold off, who asks, why, and the mode: "block" forbids sleep while the lock is
        // held, where "delay" would only postpone it.
        request << QStringLiteral("sleep:idle") << appName << reason << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = call(m_systemBus, request);
        // A reply alone is not enough: without a valid descriptor there is no lock to hold.
        result.system = reply.isValid() && reply.value().isValid();
        if (result.system) {
            // The reply goes away at the end of this block; this copy keeps the descriptor open.
            m_sleepLock = reply.value();
            notes << QStringLiteral("sleep inhibit held");
        } else {
            notes << QStringLiteral("sleep inhibit refused: %1").arg(reply.error().message());
        }
    } else {
        notes << QStringLiteral("no login manager service");
    }

    result.detail = notes.join(QStringLiteral("; "));
    return result;
}
