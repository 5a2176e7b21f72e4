#include "mediarelay.h"

#include "linkoutbox.h"
#include "relaycodes.h"
#include "servicelog.h"
#include "servicestate.h"

#include <QJsonArray>
#include <QTimer>
#include <QWebSocket>

#include <limits>

MediaRelay::MediaRelay(ServiceState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{ }

void MediaRelay::addLink(QWebSocket *socket)
{
    socket->setParent(this);
    new LinkOutbox(socket, kMaxQueuedBytes);
    Link link;
    link.tokenTimer = new QTimer(socket);
    link.tokenTimer->setSingleShot(true);
    connect(link.tokenTimer, &QTimer::timeout, this, [this, socket] { followTokenClock(socket); });
    m_links.insert(socket, link);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &message) { onFrame(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });
}

void MediaRelay::onText(QWebSocket *socket, const QString &text)
{
    MediaRequest request;
    QString error;
    switch (MediaRequest::read(text, &request, &error)) {
    case MediaRequest::UnknownOp:
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, error.left(120));
        return;
    case MediaRequest::BadMembers:
        if (request.op == MediaRequest::Join)
            sendRelayMessage(socket, QStringLiteral("joinFailed"), {{QStringLiteral("code"), RelayCode::BadRequest}});
        else if (request.op == MediaRequest::RenewToken)
            sendRelayMessage(socket, QStringLiteral("renewFailed"), {{QStringLiteral("code"), RelayCode::BadRequest}});
        else
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, error.left(120));
        return;
    case MediaRequest::Valid:
        break;
    }
    switch (request.op) {
    case MediaRequest::Join:
        join(socket, request);
        break;
    case MediaRequest::Leave:
        leave(socket);
        break;
    case MediaRequest::RenewToken:
        renew(socket, request.token);
        break;
    case MediaRequest::Ping:
        sendRelayMessage(
            socket, QStringLiteral("pong"),
            {{QStringLiteral("t"), request.t}, {QStringLiteral("dropped"), m_links.value(socket).dropped}});
        break;
    }
}

int MediaRelay::checkToken(const QString &text, const QString &channel, quint32 uid) const
{
    const TokenStore::Token *token = m_state->tokens().find(text);
    if (!token || token->kind != TokenStore::Media || token->channel != channel || token->uid != uid)
        return RelayCode::TokenInvalid;
    if (m_state->nowMs() >= token->expiresMs)
        return RelayCode::TokenExpired;
    return RelayCode::Ok;
}

void MediaRelay::join(QWebSocket *socket, const MediaRequest &request)
{
    int code = m_links.value(socket).channel.isEmpty() ? checkToken(request.token, request.channel, request.uid)
                                                       : RelayCode::AlreadyIn;
    QList<QWebSocket *> &members = m_channels[request.channel];
    for (QWebSocket *member : members) {
        if (code == RelayCode::Ok && m_links.value(member).uid == request.uid)
            code = RelayCode::UidInUse;
    }
    if (code != RelayCode::Ok) {
        if (members.isEmpty())
            m_channels.remove(request.channel);
        qCInfo(lcServices).noquote() << "media: uid" << request.uid << "refused in channel" << request.channel.left(64)
                                     << "code" << code;
        sendRelayMessage(socket, QStringLiteral("joinFailed"), {{QStringLiteral("code"), code}});
        return;
    }
    Link &link = m_links[socket];
    link.channel = request.channel;
    link.uid = request.uid;
    link.expiresMs = m_state->tokens().find(request.token)->expiresMs;
    link.warned = false;
    qCInfo(lcServices).noquote() << "media: uid" << link.uid << "joined channel" << link.channel << "from port"
                                 << socket->peerPort();
    sendRelayMessage(socket, QStringLiteral("joined"),
                     {{QStringLiteral("channel"), link.channel}, {QStringLiteral("uid"), qint64(link.uid)}});
    for (QWebSocket *member : members) {
        sendRelayMessage(member, QStringLiteral("userJoined"), {{QStringLiteral("uid"), qint64(link.uid)}});
        sendRelayMessage(socket, QStringLiteral("userJoined"),
                         {{QStringLiteral("uid"), qint64(m_links.value(member).uid)}});
    }
    members.append(socket);
    followTokenClock(socket);
}

void MediaRelay::leave(QWebSocket *socket)
{
    const auto found = m_links.find(socket);
    if (found == m_links.end() || found->channel.isEmpty())
        return;
    Link &link = found.value();
    qCInfo(lcServices).noquote() << "media: uid" << link.uid << "left channel" << link.channel << "after"
                                 << m_counts.value(link.uid).video << "video and" << m_counts.value(link.uid).audio
                                 << "audio frames," << link.dropped << "dropped for it";
    link.tokenTimer->stop();
    QList<QWebSocket *> &members = m_channels[link.channel];
    members.removeAll(socket);
    for (QWebSocket *member : members)
        sendRelayMessage(member, QStringLiteral("userOffline"), {{QStringLiteral("uid"), qint64(link.uid)}});
    if (members.isEmpty())
        m_channels.remove(link.channel);
    link.channel.clear();
}

void MediaRelay::renew(QWebSocket *socket, const QString &token)
{
    Link &link = m_links[socket];
    const int code = link.channel.isEmpty() ? RelayCode::NotJoined : checkToken(token, link.channel, link.uid);
    if (code != RelayCode::Ok) {
        sendRelayMessage(socket, QStringLiteral("renewFailed"), {{QStringLiteral("code"), code}});
        return;
    }
    link.expiresMs = m_state->tokens().find(token)->expiresMs;
    link.warned = false;
    followTokenClock(socket);
}

// The timer only says when to look: what is due is the clock's to say, so a
// timer that fires early (a test's clock that stands still, a wall clock set
// back) just waits again for the rest.
void MediaRelay::followTokenClock(QWebSocket *socket)
{
    Link &link = m_links[socket];
    if (link.channel.isEmpty())
        return;
    const qint64 left = link.expiresMs - m_state->nowMs();
    if (!link.warned && left <= kTokenWarningMs) {
        link.warned = true;
        sendRelayMessage(socket, QStringLiteral("tokenWillExpire"), {});
    }
    if (left <= 0) {
        sendRelayMessage(socket, QStringLiteral("tokenExpired"), {});
        leave(socket);
        return;
    }
    const qint64 wakeInMs = link.warned ? left : left - kTokenWarningMs;
    link.tokenTimer->start(int(qMin<qint64>(wakeInMs, std::numeric_limits<int>::max())));
}

void MediaRelay::clockMoved()
{
    for (QWebSocket *socket : m_links.keys())
        followTokenClock(socket);
}

void MediaRelay::countDropped(QWebSocket *socket)
{
    Link &link = m_links[socket];
    ++link.dropped;
    if (link.uid != 0)
        ++m_counts[link.uid].dropped;
}

void MediaRelay::onFrame(QWebSocket *socket, QByteArray message)
{
    const Link sender = m_links.value(socket);
    MediaFrame frame;
    const MediaFrame::Kind kind = MediaFrame::read(message, &frame);
    if (sender.channel.isEmpty() || kind == MediaFrame::Invalid) {
        countDropped(socket);
        return;
    }
    MediaFrame::setUid(&message, sender.uid);
    Counts &counts = m_counts[sender.uid];
    ++(kind == MediaFrame::Video ? counts.video : counts.audio);
    for (QWebSocket *member : m_channels.value(sender.channel)) {
        if (member == socket)
            continue;
        auto *outbox = member->findChild<LinkOutbox *>();
        if (!outbox || outbox->queuedBytes() + message.size() > m_queueBound) {
            countDropped(member);
            continue;
        }
        outbox->sendBinary(message, m_state->deliveryDelayMs());
    }
}

void MediaRelay::onGone(QWebSocket *socket)
{
    if (!m_links.contains(socket))
        return;
    leave(socket);
    m_links.remove(socket);
    socket->deleteLater();
}

bool MediaRelay::dropLink(quint32 uid)
{
    for (auto it = m_links.constBegin(); it != m_links.constEnd(); ++it) {
        if (!it.value().channel.isEmpty() && it.value().uid == uid) {
            QWebSocket *socket = it.key();
            socket->abort();
            onGone(socket);
            return true;
        }
    }
    return false;
}

QJsonObject MediaRelay::toJson() const
{
    QJsonObject channels;
    for (auto it = m_channels.constBegin(); it != m_channels.constEnd(); ++it) {
        QJsonArray uids;
        for (QWebSocket *member : it.value())
            uids.append(qint64(m_links.value(member).uid));
        channels.insert(it.key(), uids);
    }
    QJsonObject frames;
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it) {
        frames.insert(QString::number(it.key()),
                      QJsonObject {{QStringLiteral("video"), it.value().video},
                                   {QStringLiteral("audio"), it.value().audio},
                                   {QStringLiteral("dropped"), it.value().dropped}});
    }
    return QJsonObject {{QStringLiteral("channels"), channels}, {QStringLiteral("frames"), frames}};
}
