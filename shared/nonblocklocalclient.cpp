/*
 * Sends messages one at a time from a worker thread. sendToServer either starts a send through a
 * queued signal or adds to m_pending; when a send ends, signal_sendresult comes back to this
 * object, which starts the next one or clears m_busy. The lock is released before a signal is
 * emitted.
 */
#include "nonblocklocalclient.h"

#include "localsocketwire.h"
#include "processthread.h"

#include <QDebug>
#include <QLocalSocket>

NonBlockLocalClient::NonBlockLocalClient()
    : m_thread(std::make_unique<ProcessThread>())
{
    moveToThread(m_thread.get());
    // Queued even when emitted on the worker itself: control returns to the event loop between
    // sends, so they do not nest and quit can take effect.
    connect(this, &NonBlockLocalClient::signal_sendtoserver, this, &NonBlockLocalClient::slot_OnSendToServer,
            Qt::QueuedConnection);
    connect(this, &NonBlockLocalClient::signal_sendresult, this, &NonBlockLocalClient::slot_OnSendResult,
            Qt::QueuedConnection);
    m_thread->start();
}

NonBlockLocalClient::~NonBlockLocalClient()
{
    stop();
}

void NonBlockLocalClient::sendToServer(const QString &serverName, const QString &data)
{
    {
        // Busy from the moment a send is handed to the worker until the queue
        // is empty again: a call never overtakes one that waits.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_busy) {
            m_pending.enqueue(qMakePair(serverName, data));
            return;
        }
        m_busy = true;
    }
    emit signal_sendtoserver(serverName, data);
}

void NonBlockLocalClient::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.clear();
    }
    // quit acts once the worker is back in its event loop, so wait can last until a send in
    // progress has succeeded or timed out.
    m_thread->quit();
    m_thread->wait();
}

void NonBlockLocalClient::slot_OnSendToServer(const QString &serverName, const QString &data)
{
    emit signal_sendresult(data, send(serverName, data));
}

int NonBlockLocalClient::send(const QString &serverName, const QString &data)
{
    if (serverName.isEmpty() || data.isEmpty()) {
        qCritical().noquote() << "LocalClientWrapper::synchSendDataToServer:param null:" + serverName + "," + data;
        return EmptyArgument;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(m_timeoutMs)) {
        return ConnectTimedOut;
    }
    // The index advances just for messages that get a connection: if the second of three sends
    // cannot connect, the first and third carry 0 and 1.
    socket.write(LocalSocketWire::messageBytes(m_counter++, false, data));
    if (!LocalSocketWire::waitUntilWritten(socket, m_timeoutMs)) {
        socket.close();
        return WriteTimedOut;
    }
    socket.disconnectFromServer();
    socket.close();
    return Sent;
}

// Ignores the result code: a failed send is not repeated, and the next waiting message goes out.
void NonBlockLocalClient::slot_OnSendResult()
{
    QPair<QString, QString> next;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.isEmpty()) {
            m_busy = false;
            return;
        }
        next = m_pending.dequeue();
    }
    emit signal_sendtoserver(next.first, next.second);
}
