/*
 * Forwards signalling calls to a RelayConnection living on its own thread, and hands what it
 * reports back to the registered callback. Calls are queued to that thread and return at once,
 * while reports come back through raise(). One recursive mutex guards the callback pointer and the
 * released flag, and release() ends both directions for good.
 */
#include "websocketsignallingservice.h"

#include "relayconnection.h"

#include <QThread>

WebSocketSignallingService::WebSocketSignallingService(const QUrl &relayUrl)
    : WebSocketSignallingService(relayUrl, Options())
{ }

WebSocketSignallingService::WebSocketSignallingService(const QUrl &relayUrl, const Options &options)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("signalling"));
    m_link = new RelayConnection(relayUrl, options,
                                 [this](const std::function<void(SignallingCallback *)> &fn) { raise(fn); });
    // Queued calls run on the thread the link belongs to, so it is moved before the thread starts.
    // Its deletion is tied to finished, so no code here deletes it directly.
    m_link->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_link, &QObject::deleteLater);
    m_thread->start();
}

WebSocketSignallingService::~WebSocketSignallingService()
{
    release();
    // Needed even after release(), which returns without waiting when called from a callback on
    // the link thread.
    if (QThread::currentThread() != m_thread.get())
        m_thread->wait();
}

int WebSocketSignallingService::loginPaceMs(int retryTimeSec, int retryCount)
{
    // Widened to 64 bits before multiplying so large times cannot overflow, then held between 0
    // and one hour. 30 s with 10 tries gives 3000 ms; a count of 0 or less gives the whole window.
    const qint64 windowMs = qBound<qint64>(0, qint64(retryTimeSec) * 1000, 3600 * 1000);
    return int(retryCount > 0 ? windowMs / retryCount : windowMs);
}

template<typename Fn> void WebSocketSignallingService::onLinkThread(Fn fn)
{
    // Checking the flag and posting under one lock means nothing is posted to m_link once
    // release() has set the flag, after which the link may be deleted.
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    if (!m_released)
        QMetaObject::invokeMethod(m_link, std::move(fn), Qt::QueuedConnection);
}

void WebSocketSignallingService::raise(const std::function<void(SignallingCallback *)> &fn)
{
    // Held throughout the callback, so setCallback() from another thread returns only when a
    // running callback is done. Being recursive, it lets the callback call this service again.
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    if (m_callback && !m_released)
        fn(m_callback);
}

void WebSocketSignallingService::setCallback(SignallingCallback *callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    if (!m_released)
        m_callback = callback;
}

void WebSocketSignallingService::login(const QByteArray &appId, const QByteArray &account, const QByteArray &token,
                                       quint32 uid, const QByteArray &deviceId, int retryTimeSec, int retryCount)
{
    // The relay serves one application, gives each account its own uid and
    // knows no devices.
    Q_UNUSED(appId)
    Q_UNUSED(uid)
    Q_UNUSED(deviceId)
    const int paceMs = loginPaceMs(retryTimeSec, retryCount);
    // Copied to a local so the queued lambda captures the pointer and not this.
    RelayConnection *link = m_link;
    onLinkThread([=] { link->login(account, token, paceMs); });
}

void WebSocketSignallingService::logout()
{
    RelayConnection *link = m_link;
    onLinkThread([=] { link->logout(); });
}

void WebSocketSignallingService::channelJoin(const QByteArray &channel)
{
    RelayConnection *link = m_link;
    onLinkThread([=] { link->join(channel); });
}

void WebSocketSignallingService::channelLeave(const QByteArray &channel)
{
    RelayConnection *link = m_link;
    onLinkThread([=] { link->leave(channel); });
}

void WebSocketSignallingService::messageChannelSend(const QByteArray &channel, const QByteArray &message,
                                                    const QByteArray &messageId)
{
    RelayConnection *link = m_link;
    onLinkThread([=] { link->send(channel, message, messageId); });
}

void WebSocketSignallingService::release()
{
    {
        // The lock ends before the wait below: the link thread may need it in raise() to finish.
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        if (m_released)
            return;
        m_released = true;
        m_callback = nullptr;
    }
    m_thread->quit();
    // Called from within a callback, this is the link thread itself, which cannot wait for its own
    // end.
    if (QThread::currentThread() != m_thread.get())
        m_thread->wait();
}
