// The send path: queueing, the flush loop, batches and chunks, send results.
#include "commandadapteragora.h"

#include "commandwire.h"
#include "log/tavrolog.h"

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <limits>

void CommandAdapterAgora::sendCommand(int moduleCode, int actionCode, const QString &payload)
{
    const QString text = CommandWire::commandText(moduleCode, actionCode, payload);
    if (moduleCode == kClassModule && actionCode == kClassOverAction) {
        // Ending the class must not wait behind a queue of strokes.
        sendBatch({text});
        return;
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (m_pending.size() >= m_options.pendingLimit && !m_pending.isEmpty()) {
        m_pending.removeFirst();
        if (m_droppedPending++ == 0) {
            TLOG_WARN(
                QStringLiteral("%1 commands wait for the channel, dropping the oldest").arg(m_options.pendingLimit));
        }
    }
    m_pending << text;
}

void CommandAdapterAgora::flushPending()
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // One job at a time keeps the wire in queue order; what comes
        // meanwhile goes out with the next tick. While a message waits to be
        // sent again for the link, newer ones wait here, behind it.
        if (!m_pending.isEmpty() && m_sendJob.isFinished() && m_linkWaits == 0) {
            if (m_droppedPending > 0) {
                TLOG_WARN(QStringLiteral("dropped %1 commands while the queue was full").arg(m_droppedPending));
                m_droppedPending = 0;
            }
            const QStringList texts = std::exchange(m_pending, {});
            m_sendJob = QtConcurrent::run(QThreadPool::globalInstance(), [this, texts] { sendBatch(texts); });
        }
    }
    m_flushTimer->start();
}

void CommandAdapterAgora::sendBatch(const QStringList &texts)
{
    const QString batch = CommandWire::batchText(texts);
    QList<QPair<QByteArray, QByteArray>> messages; // id, text
    QByteArray channel;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const quint32 counter = ++m_batchCounter;
        channel = m_channel.toUtf8();
        // Every entry is listed before the service is called: a result may come at once.
        for (const QString &message : CommandWire::messageTexts(batch, counter)) {
            const int id = m_nextMessageId++;
            SentEntry entry;
            entry.text = message.toUtf8();
            entry.pause = GrowingPause(m_options.resendFirstPauseMs, m_options.resendLongestPauseMs);
            entry.pause.startOverAfterAttempt(); // the pause-free first attempt is this send
            m_sent.insert(id, entry);
            messages << qMakePair(QByteArray::number(id), entry.text);
        }
    }
    for (const auto &[id, text] : qAsConst(messages))
        m_service->messageChannelSend(channel, text, id);
}

bool CommandAdapterAgora::isLinkTrouble(int ecode)
{
    switch (ecode) {
    case SignallingService::ErrorLinkDown:
    case SignallingService::ErrorQueueFull:
    case SignallingService::ErrorNotLoggedIn:
    case SignallingService::ErrorNotJoined:
        return true;
    default:
        return false;
    }
}

void CommandAdapterAgora::onMessageSendError(const QByteArray &messageId, int ecode)
{
    TLOG_ERROR(QStringLiteral("Agora message send error, messageId: %1, ecode: %2")
                   .arg(QString::fromUtf8(messageId))
                   .arg(ecode));
    bool ok = false;
    const int id = messageId.toInt(&ok);
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const auto found = ok ? m_sent.find(id) : m_sent.end();
        if (found == m_sent.end())
            return;
        SentEntry &entry = found.value();
        // Its link away, the message waits for it as long as the connection is
        // wanted: what a person did must reach the peer once the link is back.
        if (isLinkTrouble(ecode)) {
            if (!entry.waitsForLink) {
                entry.waitsForLink = true;
                ++m_linkWaits;
            }
        } else if (entry.resendsLeft-- <= 0) {
            TLOG_ERROR(QStringLiteral("message %1 dropped after %2 resends").arg(id).arg(kResends));
            if (entry.waitsForLink)
                --m_linkWaits;
            m_sent.erase(found);
            return;
        }
        entry.dueMs = steadyMs() + entry.pause.next();
    }
    QMetaObject::invokeMethod(this, &CommandAdapterAgora::armResendTimer, Qt::QueuedConnection);
}

void CommandAdapterAgora::armResendTimer()
{
    qint64 dueMs = -1;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        for (const SentEntry &entry : qAsConst(m_sent)) {
            if (entry.dueMs >= 0 && (dueMs < 0 || entry.dueMs < dueMs))
                dueMs = entry.dueMs;
        }
    }
    if (dueMs < 0)
        m_resendTimer->stop();
    else
        m_resendTimer->start(int(qBound<qint64>(0, dueMs - steadyMs(), std::numeric_limits<int>::max())));
}

void CommandAdapterAgora::resendDue()
{
    QMap<int, QByteArray> due; // in id order: the order they were first sent
    QByteArray channel;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const qint64 now = steadyMs();
        channel = m_channel.toUtf8();
        for (auto it = m_sent.begin(); it != m_sent.end(); ++it) {
            if (it->dueMs < 0 || it->dueMs > now)
                continue;
            it->dueMs = -1;
            if (it->waitsForLink) {
                it->waitsForLink = false;
                --m_linkWaits;
            }
            due.insert(it.key(), it->text);
        }
    }
    for (auto it = due.constBegin(); it != due.constEnd(); ++it)
        m_service->messageChannelSend(channel, it.value(), QByteArray::number(it.key()));
    armResendTimer();
}

void CommandAdapterAgora::onMessageSendSuccess(const QByteArray &messageId)
{
    bool ok = false;
    const int id = messageId.toInt(&ok);
    if (!ok)
        return;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    const auto found = m_sent.find(id);
    if (found == m_sent.end())
        return;
    if (found->waitsForLink)
        --m_linkWaits;
    m_sent.erase(found);
}
