/*
 * Passes texts between the links that share a channel. A text from a socket goes through onText
 * and SignallingRequest::read to one handler by op, and most refusals come back through refuse.
 * Membership is held twice, in the link's own channel list and in m_channels, and m_accounts
 * points back at the link an account is logged in on, so logging in or out, joining, leaving and
 * closing must keep these in step. The test controls only set counters or entries that login and
 * send use up later, except dropLink, which acts at once.
 */
#include "signallingrelay.h"

#include "linkoutbox.h"
#include "relaycodes.h"
#include "relaymessage.h"
#include "servicelog.h"
#include "servicestate.h"
#include "signallingrequest.h"

#include <QJsonArray>
#include <QWebSocket>

namespace {

// The UTF-8 size of a text without converting it (at most 3 bytes a character).
qsizetype utf8Size(const QString &text)
{
    // "é" (U+00E9) adds 2, "€" (U+20AC) adds 3, and an emoji outside the 16-bit range is two
    // surrogates of 2 each, so 4.
    qsizetype size = 0;
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        // A surrogate pair is 4 bytes, 2 for each half.
        size += unit < 0x80 ? 1 : unit < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return size;
}

void appendBounded(QList<QJsonObject> *journal, const QJsonObject &entry, int bound)
{
    // One removal is enough because entries come one at a time: with a bound of 64, the 65th entry
    // pushes out the first.
    if (journal->size() >= bound)
        journal->removeFirst();
    journal->append(entry);
}

} // namespace

SignallingRelay::SignallingRelay(ServiceState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{ }

void SignallingRelay::addLink(QWebSocket *socket)
{
    // The outbox is a child of the socket and the socket now a child of the relay, so deleting the
    // relay frees both.
    socket->setParent(this);
    Link link;
    link.outbox = new LinkOutbox(socket, kMaxQueuedBytes);
    m_links.insert(socket, link);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket] {
        socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text messages only"));
    });
    // onGone also runs directly from dropLink, so it has to bear being called twice for one
    // socket.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });
}

void SignallingRelay::onText(QWebSocket *socket, const QString &text)
{
    SignallingRequest request;
    QString error;
    switch (SignallingRequest::read(text, &request, &error)) {
    case SignallingRequest::UnknownOp:
        // A close frame has room for at most 123 bytes of reason, while the error can quote 128
        // characters of the op, so it is cut.
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, error.left(120));
        return;
    case SignallingRequest::BadMembers:
        // The link stays open. Only the op and a send's id are filled in here, so a refused join
        // or leave is answered with an empty channel.
        refuse(socket, request, RelayCode::BadRequest);
        return;
    case SignallingRequest::Valid:
        break;
    }
    switch (request.op) {
    case SignallingRequest::Login:
        login(socket, request);
        break;
    case SignallingRequest::Logout:
        logout(socket, RelayCode::Ok);
        break;
    case SignallingRequest::Join:
        join(socket, request.channel);
        break;
    case SignallingRequest::Leave:
        leave(socket, request.channel);
        break;
    case SignallingRequest::Send:
        send(socket, request);
        break;
    }
}

// Answers in the form the client expects for the op it sent, and changes nothing about the link. A
// send is matched by its id, a join or leave by its channel.
void SignallingRelay::refuse(QWebSocket *socket, const SignallingRequest &request, int code)
{
    switch (request.op) {
    case SignallingRequest::Login:
        qCInfo(lcServices).noquote() << "signalling: log-in of" << request.account.left(64) << "from port"
                                     << socket->peerPort() << "refused, code" << code;
        sendRelayMessage(socket, QStringLiteral("loginFailed"), {{QStringLiteral("code"), code}});
        break;
    case SignallingRequest::Logout:
        sendRelayMessage(socket, QStringLiteral("logout"), {{QStringLiteral("code"), code}});
        break;
    case SignallingRequest::Join:
        sendRelayMessage(socket, QStringLiteral("joinFailed"),
                         {{QStringLiteral("channel"), request.channel}, {QStringLiteral("code"), code}});
        break;
    case SignallingRequest::Leave:
        sendRelayMessage(socket, QStringLiteral("left"),
                         {{QStringLiteral("channel"), request.channel}, {QStringLiteral("code"), code}});
        break;
    case SignallingRequest::Send:
        sendRelayMessage(socket, QStringLiteral("sendError"),
                         {{QStringLiteral("id"), request.id}, {QStringLiteral("code"), code}});
        break;
    }
}

void SignallingRelay::login(QWebSocket *socket, const SignallingRequest &request)
{
    // Comes before every other check, so a log-in that would be refused anyway also uses up one of
    // the planned failures.
    if (m_failLogins > 0) {
        --m_failLogins;
        refuse(socket, request, m_failLoginCode);
        return;
    }
    if (m_links.value(socket).loggedIn) {
        refuse(socket, request, RelayCode::AlreadyIn);
        return;
    }
    // A token of another kind, or one issued to another account, gets the same code as an unknown
    // one.
    const TokenStore::Token *token = m_state->tokens().find(request.token);
    if (!token || token->kind != TokenStore::Signalling || token->account != request.account) {
        refuse(socket, request, RelayCode::TokenInvalid);
        return;
    }
    // The expiry moment itself is already too late: with expiresMs 5000, a log-in at 4999 passes
    // and one at 5000 does not.
    if (m_state->nowMs() >= token->expiresMs) {
        refuse(socket, request, RelayCode::TokenExpired);
        return;
    }
    // The uid is fetched before an earlier link is logged out, so a failure here leaves that link
    // logged in and in its channels.
    quint32 uid = 0;
    QString error;
    if (!m_state->signallingUid(request.account, &uid, &error)) {
        qCWarning(lcServices).noquote() << "signalling: the uid of" << request.account.left(64)
                                        << "is not kept:" << error;
        refuse(socket, request, RelayCode::NotKept);
        return;
    }
    // One link per account: a second log-in takes over and the first is told.
    if (QWebSocket *earlier = m_accounts.value(request.account))
        logout(earlier, RelayCode::Replaced);
    Link &link = m_links[socket];
    link.account = request.account;
    link.uid = uid;
    link.session = request.session;
    link.loggedIn = true;
    // Must follow the earlier link's logout, which removes the account's entry: the other way
    // round, the new entry would be erased.
    m_accounts.insert(link.account, socket);
    qCInfo(lcServices).noquote() << "signalling:" << link.account << "logged in as uid" << link.uid << "from port"
                                 << socket->peerPort();
    // QJsonValue has no constructor for quint32; qint64 holds the whole range, so a uid above
    // 2147483647 stays positive.
    sendRelayMessage(socket, QStringLiteral("loginSuccess"), {{QStringLiteral("uid"), qint64(link.uid)}});
}

// Serves both the client's own request (Ok) and a takeover by a newer log-in (Replaced). The
// socket stays open and may log in again.
void SignallingRelay::logout(QWebSocket *socket, int code)
{
    Link &link = m_links[socket];
    if (!link.loggedIn) {
        sendRelayMessage(socket, QStringLiteral("logout"), {{QStringLiteral("code"), RelayCode::NotLoggedIn}});
        return;
    }
    // removeFromChannel leaves link.channels alone, so the list can be walked here and is cleared
    // only afterwards.
    for (const QString &channel : link.channels)
        removeFromChannel(socket, channel);
    link.channels.clear();
    link.loggedIn = false;
    m_accounts.remove(link.account);
    qCInfo(lcServices).noquote() << "signalling:" << link.account << "logged out, code" << code;
    sendRelayMessage(socket, QStringLiteral("logout"), {{QStringLiteral("code"), code}});
}

void SignallingRelay::join(QWebSocket *socket, const QString &channel)
{
    Link &link = m_links[socket];
    if (!link.loggedIn) {
        sendRelayMessage(socket, QStringLiteral("joinFailed"),
                         {{QStringLiteral("channel"), channel}, {QStringLiteral("code"), RelayCode::NotLoggedIn}});
        return;
    }
    // Joining a channel the link is in already only confirms it.
    if (!link.channels.contains(channel)) {
        link.channels.append(channel);
        QList<QWebSocket *> &members = m_channels[channel];
        // The members are told before the newcomer is added, so it gets only "joined" and no
        // "userJoined" about itself.
        for (QWebSocket *member : members) {
            sendRelayMessage(member, QStringLiteral("userJoined"),
                             {{QStringLiteral("channel"), channel},
                              {QStringLiteral("account"), link.account},
                              {QStringLiteral("uid"), qint64(link.uid)}});
        }
        members.append(socket);
    }
    sendRelayMessage(socket, QStringLiteral("joined"), {{QStringLiteral("channel"), channel}});
}

void SignallingRelay::leave(QWebSocket *socket, const QString &channel)
{
    Link &link = m_links[socket];
    // No log-in check is needed: logout empties the list, so a link that is not logged in ends up
    // here as not joined. One removal is enough, since join never lists a channel twice.
    if (!link.channels.removeOne(channel)) {
        sendRelayMessage(socket, QStringLiteral("left"),
                         {{QStringLiteral("channel"), channel}, {QStringLiteral("code"), RelayCode::NotJoined}});
        return;
    }
    removeFromChannel(socket, channel);
    sendRelayMessage(socket, QStringLiteral("left"),
                     {{QStringLiteral("channel"), channel}, {QStringLiteral("code"), RelayCode::Ok}});
}

// Updates only the channel's side; the caller takes the channel off the link's own list. The link
// must still be in m_links, because its account and uid go into the notice.
void SignallingRelay::removeFromChannel(QWebSocket *socket, const QString &channel)
{
    const Link &link = m_links[socket];
    QList<QWebSocket *> &members = m_channels[channel];
    // Taken out before the notices go, so the leaving link is not told of its own departure.
    members.removeAll(socket);
    for (QWebSocket *member : members) {
        sendRelayMessage(member, QStringLiteral("userLeft"),
                         {{QStringLiteral("channel"), channel},
                          {QStringLiteral("account"), link.account},
                          {QStringLiteral("uid"), qint64(link.uid)}});
    }
    // A channel lives only while it has members; the reference above must not be used after this
    // removal.
    if (members.isEmpty())
        m_channels.remove(channel);
}

void SignallingRelay::send(QWebSocket *socket, const SignallingRequest &request)
{
    const Link &link = m_links[socket];
    int code = RelayCode::Ok;
    // A planned failure takes precedence over the real checks and counts sends from any link,
    // logged in or not.
    if (m_failSends > 0) {
        --m_failSends;
        code = m_failSendCode;
    } else if (!link.loggedIn) {
        code = RelayCode::NotLoggedIn;
    } else if (!link.channels.contains(request.channel)) {
        code = RelayCode::NotJoined;
    } else if (request.text.size() > kMaxTextBytes / 3 && utf8Size(request.text) > kMaxTextBytes) {
        // Up to 21845 characters (65536 / 3) make at most 65535 bytes, so only longer texts have
        // their bytes counted.
        code = RelayCode::TooLong;
    }
    // A refused send returns before it is remembered, so the client can send the same id again and
    // have it handed on.
    if (code != RelayCode::Ok) {
        refuse(socket, request, code);
        return;
    }
    // Remembered here as handed on: nothing below refuses it.
    if (!link.session.isEmpty() && !m_handedOn.remember(link.account, link.session, request.id, request.text)) {
        qCInfo(lcServices).noquote() << "signalling: a repeat of a send of" << link.account
                                     << "answered, not handed on again";
        appendBounded(&m_repeatsAnswered,
                      {{QStringLiteral("account"), link.account}, {QStringLiteral("id"), request.id}}, kMaxJournal);
        // Only the acknowledgement is repeated; no member gets a second copy. Returning here also
        // keeps a repeat from counting towards a planned drop.
        link.outbox->sendText(RelayMessage::sent(request.id));
        return;
    }
    // Made once: every member, the sender included, gets the same text. The
    // sender's acknowledgement and its own copy leave first: a client reads
    // them on the thread that sends its next command, and written after the
    // other members' copies they kept that thread busy just when the next
    // command was due (the relay's p99 was about 1.6 times as long).
    const QString text = RelayMessage::channelMessage(request.channel, link.account, link.uid, request.text);
    // Delays the copies of the text, not the acknowledgement.
    const int delayMs = m_state->deliveryDelayMs();
    const auto dropping = m_dropAfterSends.find(link.account);
    // True when a drop is planned for this account and this text counts towards it; the sender
    // then gets neither acknowledgement nor copy.
    const bool unanswered = dropping != m_dropAfterSends.end()
        && (dropping->holding.isEmpty() || request.text.contains(dropping->holding));
    if (!unanswered) {
        link.outbox->sendText(RelayMessage::sent(request.id));
        link.outbox->sendText(text, delayMs);
    }
    QJsonArray handedOnTo; // only for the journal of a drop
    // The loop walks a copy of the member list and looks each link up with constFind, so a member
    // without a link is skipped and no empty entry is made for it.
    for (QWebSocket *member : m_channels.value(request.channel)) {
        const auto found = m_links.constFind(member);
        if (member != socket && found != m_links.constEnd()) {
            found->outbox->sendText(text, delayMs);
            if (unanswered)
                handedOnTo.append(found->account);
        }
    }
    // Only texts that count lower the number: with sends 2, the first leaves 1 and the second
    // reaches 0 and drops the link. The entry is erased first, so the account is answered normally
    // once it is back.
    if (unanswered && --dropping->sends <= 0) {
        m_dropAfterSends.erase(dropping);
        const QString account = link.account; // the link goes with the drop
        appendBounded(&m_droppedAfterSends,
                      {{QStringLiteral("account"), account},
                       {QStringLiteral("id"), request.id},
                       {QStringLiteral("handedOnTo"), handedOnTo}},
                      kMaxJournal);
        dropLink(account);
    }
}

void SignallingRelay::onGone(QWebSocket *socket)
{
    // After a drop, the socket's disconnected signal and the direct call can both arrive; the
    // second finds no link and stops.
    if (!m_links.contains(socket))
        return;
    Link &link = m_links[socket];
    qCInfo(lcServices).noquote() << "signalling: link from port" << socket->peerPort() << "closed"
                                 << (link.loggedIn ? "(" + link.account + ")" : QStringLiteral("(not logged in)"));
    for (const QString &channel : link.channels)
        removeFromChannel(socket, channel);
    // The entry goes only if it still names this socket, so a newer link of the account keeps its
    // own.
    if (link.loggedIn && m_accounts.value(link.account) == socket)
        m_accounts.remove(link.account);
    // Last, because removeFromChannel and the lines above still read the link.
    m_links.remove(socket);
    // This can run inside the socket's own signal, where deleting it at once would pull it from
    // under its caller.
    socket->deleteLater();
}

bool SignallingRelay::dropLink(const QString &account)
{
    QWebSocket *socket = m_accounts.value(account);
    if (!socket)
        return false;
    // Closes at once and discards unsent data, with no closing handshake. Calling onGone directly
    // means the tables are up to date when this returns.
    socket->abort();
    onGone(socket);
    return true;
}

void SignallingRelay::failNextLogins(int count, int code)
{
    // A new call replaces what was left of the last one; zero or less turns the failures off.
    m_failLogins = qMax(0, count);
    m_failLoginCode = code;
}

void SignallingRelay::failNextSends(int count, int code)
{
    m_failSends = qMax(0, count);
    m_failSendCode = code;
}

void SignallingRelay::dropLinkAfterSends(const QString &account, int sends, const QString &holding)
{
    // The account need not be logged in yet, and the plan outlasts its reconnections until it is
    // used up or removed.
    if (sends > 0)
        m_dropAfterSends.insert(account, DropAfterSends {sends, holding});
    else
        m_dropAfterSends.remove(account);
}

QJsonObject SignallingRelay::toJson() const
{
    QJsonObject channels;
    for (auto it = m_channels.constBegin(); it != m_channels.constEnd(); ++it) {
        QJsonArray members;
        for (QWebSocket *member : it.value()) {
            const Link link = m_links.value(member);
            members.append(
                QJsonObject {{QStringLiteral("account"), link.account}, {QStringLiteral("uid"), qint64(link.uid)}});
        }
        channels.insert(it.key(), members);
    }
    const auto array = [](const QList<QJsonObject> &entries) {
        QJsonArray journal;
        for (const QJsonObject &entry : entries)
            journal.append(entry);
        return journal;
    };
    // Members keep their join order, but "accounts" comes from a hash and has no fixed order.
    return QJsonObject {{QStringLiteral("channels"), channels},
                        {QStringLiteral("accounts"), QJsonArray::fromStringList(m_accounts.keys())},
                        {QStringLiteral("droppedAfterSends"), array(m_droppedAfterSends)},
                        {QStringLiteral("repeatsAnswered"), array(m_repeatsAnswered)}};
}
