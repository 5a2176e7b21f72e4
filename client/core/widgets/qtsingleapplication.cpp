/*
 * Forwards the instance check and message sending to a peer object, and re-emits the peer's
 * incoming messages as the application's own signal. Both constructors end in adoptPeer, so the
 * peer is in place before either call can use it. Event delivery runs through notify, which turns
 * an escaping exception into a log line.
 */
#include "widgets/qtsingleapplication.h"

#include "localpeer.h"

#include <QWidget>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

// The readable class name of an object's dynamic type.
template<typename T> QByteArray dynamicClassName(const T *object)
{
    // typeid on a dereferenced null pointer to a polymorphic class throws std::bad_typeid, and
    // this runs inside notify's catch blocks, where a new exception would escape.
    if (!object)
        return QByteArrayLiteral("(null)");
    const char *mangled = typeid(*object).name();
    int status = 0;
    // The demangler returns a malloc'd buffer, hence free as the deleter. With GCC's naming
    // "7QWidget" becomes "QWidget"; on failure the mangled name is logged instead.
    std::unique_ptr<char, void (*)(void *)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && readable ? QByteArray(readable.get()) : QByteArray(mangled);
}

} // namespace

QtSingleApplication::QtSingleApplication(int &argc, char **argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
{
    adoptPeer(new LocalPeer);
}

QtSingleApplication::QtSingleApplication(int &argc, char **argv, InstancePeer *peer)
    : QApplication(argc, argv)
{
    adoptPeer(peer);
}

QtSingleApplication::~QtSingleApplication() = default;

void QtSingleApplication::adoptPeer(InstancePeer *peer)
{
    m_peer = peer;
    // As a child object the peer is deleted along with the application, so the destructor has
    // nothing to do.
    m_peer->setParent(this);
    connect(m_peer, &InstancePeer::messageReceived, this, &QtSingleApplication::messageReceived);
}

bool QtSingleApplication::isRunning()
{
    return m_peer->isClient();
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    return m_peer->sendMessage(message, timeout);
}

void QtSingleApplication::activateWindow()
{
    if (!m_activationWindow)
        return;
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    m_activationWindow->setWindowState(m_activationWindow->windowState() & ~Qt::WindowMinimized);
    m_activationWindow->raise();
    m_activationWindow->activateWindow();
}

bool QtSingleApplication::notify(QObject *receiver, QEvent *event)
{
    // A throwing handler costs this one event, not the whole process.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        qCritical("Error %s sending event %s to object %s (%s)", error.what(), dynamicClassName(event).constData(),
                  receiver ? receiver->objectName().toLocal8Bit().constData() : "",
                  dynamicClassName(receiver).constData());
    } catch (...) {
        qCritical("Error <unknown> sending event %s to object %s (%s)", dynamicClassName(event).constData(),
                  receiver ? receiver->objectName().toLocal8Bit().constData() : "",
                  dynamicClassName(receiver).constData());
    }
    // Reached after a caught exception: tells the sender that the event was not handled.
    return false;
}
