// The send path: queueing, the flush loop, batches and chunks, send results.
#include "commandadapteragora.h"

#include "commandwire.h"
#include "log/tavrolog.h"

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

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
        // meanwhile goes out with the next tick.
        if (!m_pending.isEmpty() && m_sendJob.isFinished()) {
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
            m_sent.insert(id, entry);
            messages << qMakePair(QByteArray::number(id), entry.text);
        }
    }
    for (const auto &[id, text] : qAsConst(messages))
        m_service->messageChannelSend(channel, text, id);
}

void CommandAdapterAgora::onMessageSendError(const QByteArray &messageId, int ecode)
{
    TLOG_ERROR(QStringLiteral("Agora message send error, messageId: %1, ecode: %2")
                   .arg(QString::fromUtf8(messageId))
                   .arg(ecode));
    bool ok = false;
    const int id = messageId.toInt(&ok);
    QByteArray text, channel;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const auto found = ok ? m_sent.find(id) : m_sent.end();
        if (found == m_sent.end())
            return;
        text = found->text;
        channel = m_channel.toUtf8();
        // Counted down before the resend, whose own result may come inside the call.
        if (--found->retriesLeft < 0)
            m_sent.erase(found);
    }
    m_service->messageChannelSend(channel, text, messageId);
}

void CommandAdapterAgora::onMessageSendSuccess(const QByteArray &messageId)
{
    bool ok = false;
    const int id = messageId.toInt(&ok);
    if (!ok)
        return;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_sent.remove(id);
}
