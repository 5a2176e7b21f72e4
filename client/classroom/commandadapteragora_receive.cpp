// The receive path: the peer's messages back into commands.
#include "commandadapteragora.h"

#include "commandwire.h"
#include "log/tavrolog.h"

void CommandAdapterAgora::onMessageChannelReceive(const QByteArray &channel, const QByteArray &account, quint32 uid,
                                                  const QByteArray &message)
{
    Q_UNUSED(channel)
    // The own echo, and guests, who must not drive the class.
    if (uid == m_ownUid || account.contains(guestMarker().data()))
        return;
    receiveText(uid, QString::fromUtf8(message));
}

void CommandAdapterAgora::receiveText(quint32 senderUid, const QString &text)
{
    const qint64 nowMs = m_options.clockMs ? m_options.clockMs() : steadyMs();
    const QString batch = m_reassembler.receive(senderUid, text, nowMs);
    if (batch.isNull())
        return;
    int invalid = 0;
    for (const CommandWire::Command &command : CommandWire::parseBatch(batch, &invalid))
        emit sigCommandReceived(command.moduleCode, command.actionCode, command.payload);
    for (int i = 0; i < invalid; ++i)
        TLOG_ERROR(QStringLiteral("invalid command"));
}
