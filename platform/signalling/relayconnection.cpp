/*
 * Keeps one client logged in at the relay over a web socket: operations go out as JSON ops, and
 * the relay's answers come back as callbacks through m_raise. Calls, socket signals and three
 * timers drive it, and m_state together with m_reconnecting decides what each of them means. A
 * link lost before the login succeeded is reported as a failed login, and the caller has to try
 * again. A link lost after that is restored from here: login, then the wanted channel, then the
 * sends queued meanwhile. Each link gets a new socket, and the unanswered sends of the old one
 * fail with it.
 */
#include "relayconnection.h"

#include <QJsonDocument>
#include <QUuid>
#include <QWebSocket>
#include <QtDebug>

#include <cmath>

namespace {

// Numbers of the relay are JSON numbers; anything else, or a number that is
// not a whole value in range, makes the message invalid.
bool readWhole(const QJsonObject &object, const char *key, double low, double high, double *value)
{
    const QJsonValue field = object.value(QLatin1String(key));
    if (!field.isDouble())
        return false;
    const double number = field.toDouble();
    // With the limits of a uid, 4294967295 passes while 4294967296, -1 and 1.5 are refused. The
    // limits in use are far below 2^53, so a double holds every whole number between them exactly
    // and the callers' casts cannot overflow.
    if (!std::isfinite(number) || number < low || number > high || std::floor(number) != number)
        return false;
    *value = number;
    return true;
}

bool readUid(const QJsonObject &object, quint32 *uid)
{
    double value = 0;
    if (!readWhole(object, "uid", 0, 4294967295.0, &value))
        return false;
    *uid = quint32(value);
    return true;
}

// A missing code reads as 0; a code of another type makes the message invalid.
bool readCode(const QJsonObject &object, int *code)
{
    if (!object.contains(QLatin1String("code"))) {
        *code = 0;
        return true;
    }
    // A code that is present but null also ends here and is refused; a missing code alone reads as
    // 0.
    double value = 0;
    if (!readWhole(object, "code", -2147483648.0, 2147483647.0, &value))
        return false;
    *code = int(value);
    return true;
}

// An empty string is valid text. A missing field or another type, such as the number 12 for an id,
// returns false and leaves *text as it was.
bool readText(const QJsonObject &object, const char *key, QByteArray *text)
{
    const QJsonValue field = object.value(QLatin1String(key));
    if (!field.isString())
        return false;
    *text = field.toString().toUtf8();
    return true;
}

// Random: a client started again must not take up the sessions of its last run.
QString newSessionName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Opens nothing: the first socket comes with a login. m_lastAttempt stays invalid until the first
// attempt, which is why that one is not made to wait.
RelayConnection::RelayConnection(const QUrl &url, const WebSocketSignallingService::Options &options, Raise raise)
    : m_url(url)
    , m_options(options)
    , m_raise(std::move(raise))
    , m_loginTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , m_beatTimer(new QTimer(this))
    , m_silence(options.heartbeatIntervalMs, options.silenceLimitMs)
{
    m_loginTimer->setSingleShot(true);
    m_loginTimer->setTimerType(Qt::PreciseTimer); // a pace is a lower bound
    m_reconnectTimer->setSingleShot(true);
    m_beatTimer->setSingleShot(true);
    m_clock.start();
    m_session = newSessionName();
    connect(m_loginTimer, &QTimer::timeout, this, [this] { attemptLogin(); });
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] { openSocket(); });
    connect(m_beatTimer, &QTimer::timeout, this, &RelayConnection::onBeat);
}

RelayConnection::~RelayConnection()
{
    if (m_socket) {
        // Disconnected before the abort, so that the socket's last signals do not reach an object
        // being destroyed. Sends still queued or unanswered get no callback here.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void RelayConnection::login(const QByteArray &account, const QByteArray &token, int paceMs)
{
    m_account = account;
    m_token = token;
    m_paceMs = paceMs;
    // A fresh login ends a reconnection: the caller now drives the link.
    m_reconnecting = false;
    // A reconnect still pending would open a socket of its own in place of the one this login
    // uses.
    m_reconnectTimer->stop();
    // The pace runs from the start of one attempt to the start of the next. With a pace of 200 ms
    // and the last attempt 50 ms ago the wait is 150 ms; after 300 ms it is 0. A second login
    // during the wait restarts the timer, and its account and token replace the earlier ones.
    const qint64 waitMs = m_lastAttempt.isValid() ? qMax<qint64>(0, m_paceMs - m_lastAttempt.elapsed()) : 0;
    m_loginTimer->start(int(waitMs));
}

void RelayConnection::attemptLogin()
{
    m_lastAttempt.restart();
    // A link takes one login: logging in again starts on a fresh link.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_state == State::Idle) {
        // Idle on a live socket is what the relay's loginFailed or logout leaves behind, since
        // neither closes the link. The next login then needs no new handshake.
        sendLogin();
        return;
    }
    // Set before the socket opens, because onConnected sends the login in this state alone.
    m_state = State::Connecting;
    openSocket();
}

void RelayConnection::openSocket()
{
    // Ends the previous link first, so that its unanswered sends have failed before the new link
    // adds ids to the same list.
    closeSocket();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // One frame can carry no more than one message: without its own limit a
    // single announced frame would be held whole before the message limit
    // is even looked at.
    socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxIncomingMessageBytes));
    m_socket = socket;
    // Signals of a socket that was replaced meanwhile are ignored.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            onConnected();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            qWarning("signalling relay: closed the link, %s", qPrintable(socket->closeReason()));
        if (socket == m_socket)
            onLinkLost();
    });
    // One failure can raise both error and disconnected. Whichever comes first clears m_socket
    // through onLinkLost, so the loss is handled once. The overload is named because
    // QWebSocket::error is also a getter.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, socket] {
        if (socket == m_socket)
            onLinkLost();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            onTextMessage(text);
    });
    // Any frame of the relay's is a sign of life, a pong or a piece of a
    // message alike; the handshake's answer is the first.
    const auto heard = [this] {
        m_silence.heard(m_clock.elapsed());
    };
    connect(socket, &QWebSocket::connected, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    connect(socket, &QWebSocket::textFrameReceived, this, heard);
    connect(socket, &QWebSocket::binaryFrameReceived, this, heard);
    // The silence is counted from the opening, and the beat timer starts before the handshake. A
    // relay that accepts the connection but never answers is therefore given up as well.
    m_silence.restart(m_clock.elapsed());
    m_beatTimer->start(m_options.heartbeatIntervalMs);
    socket->open(m_url);
}

void RelayConnection::closeSocket(Closing closing)
{
    if (!m_socket)
        return;
    QWebSocket *socket = m_socket;
    // Cleared first, so that sendOp and late signals find no current socket; closing twice does
    // nothing.
    m_socket = nullptr;
    m_beatTimer->stop();
    failUnanswered();
    // The handler that notes signs of life does not check which socket it hears. Without this, a
    // frame arriving during the old socket's closing handshake would count as life on the new
    // link.
    socket->disconnect(this);
    // A lost link has no peer left to say goodbye to; a closing handshake
    // written from inside its error signal would go to a socket already gone,
    // and one written to a link still opening would go to no connection.
    if (closing == Closing::LinkLost || socket->state() != QAbstractSocket::ConnectedState)
        socket->abort();
    else
        socket->close();
    // Not deleted at once, because this can run inside one of the socket's own signals.
    socket->deleteLater();
}

// The beat timer is single-shot: each beat arms the next one, and a silent link ends the chain
// until openSocket starts it again.
void RelayConnection::onBeat()
{
    const qint64 nowMs = m_clock.elapsed();
    if (m_silence.silentAtBeat(nowMs)) {
        qWarning("signalling relay: nothing heard from the relay for %lld ms",
                 static_cast<long long>(m_silence.silentForMs(nowMs)));
        onLinkLost();
        return;
    }
    // A link still opening is watched for silence but not pinged. The pong, like other frames, is
    // noted as a sign of life.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->ping();
    m_beatTimer->start(m_silence.nextBeatInMs(nowMs));
}

void RelayConnection::onConnected()
{
    if (m_state == State::Connecting)
        sendLogin();
}

// Used for first logins, retries and reconnections alike, with the account and token of the latest
// login call.
void RelayConnection::sendLogin()
{
    m_state = State::LoggingIn;
    sendOp({{"op", "login"},
            {"account", QString::fromUtf8(m_account)},
            {"token", QString::fromUtf8(m_token)},
            {"session", m_session}});
}

void RelayConnection::onLinkLost()
{
    closeSocket(Closing::LinkLost);
    // Must come before the switch: during a reconnection the state is Connecting or LoggingIn,
    // which the switch would report as a failed login.
    if (m_reconnecting) {
        m_state = State::Connecting;
        scheduleReconnect();
        return;
    }
    switch (m_state) {
    case State::LoggedIn:
        qWarning("signalling relay: link lost, reconnecting");
        m_reconnecting = true;
        // m_channel is kept for the rejoin. With m_joined false, sends to it are queued until the
        // relay confirms the join again.
        m_joined = false;
        m_reconnectAttempt = 0;
        m_state = State::Connecting;
        scheduleReconnect();
        break;
    case State::Connecting:
    case State::LoggingIn:
        m_state = State::Idle;
        m_raise([](SignallingCallback *cb) { cb->onLoginFailed(SignallingService::ErrorLinkDown); });
        break;
    case State::Idle:
        break;
    }
}

void RelayConnection::scheduleReconnect()
{
    const quint32 attempt = ++m_reconnectAttempt;
    m_raise([attempt](SignallingCallback *cb) { cb->onReconnecting(attempt); });
    // The pause doubles up to the maximum: with 50 ms first and 200 ms at most, the attempts wait
    // 50, 100, 200, 200 ms. The shift stops at 16, so that it stays defined however many attempts
    // are made.
    const int shift = int(qMin<quint32>(attempt - 1, 16));
    const qint64 delayMs
        = qMin<qint64>(qint64(m_options.reconnectFirstDelayMs) << shift, m_options.reconnectMaxDelayMs);
    m_reconnectTimer->start(int(delayMs));
}

// A branch checks the fields it requires before it changes any state, so a malformed message
// leaves the link as it was and ends in the warning at the bottom. An op that is not known here
// counts as valid and is ignored without a warning.
void RelayConnection::onTextMessage(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonObject object = document.object();
    const QString op = object.value(QLatin1String("op")).toString();
    quint32 uid = 0;
    int code = 0;
    QByteArray channel, account, id, message;
    bool valid = true;
    if (!document.isObject() || op.isEmpty()) {
        valid = false;
    } else if (op == QLatin1String("loginSuccess")) {
        if ((valid = readUid(object, &uid))) {
            m_state = State::LoggedIn;
            // During a reconnection the user hears onReconnected instead of a second
            // onLoginSuccess.
            if (m_reconnecting) {
                onLoginSuccess();
            } else {
                m_raise([uid](SignallingCallback *cb) { cb->onLoginSuccess(uid, 0); });
            }
        }
    } else if (op == QLatin1String("loginFailed")) {
        if ((valid = readCode(object, &code))) {
            m_state = State::Idle;
            // A refusal also ends a reconnection: the caller hears onLoginFailed and has to log in
            // again.
            m_reconnecting = false;
            m_raise([code](SignallingCallback *cb) { cb->onLoginFailed(code); });
        }
    } else if (op == QLatin1String("logout")) {
        if ((valid = readCode(object, &code))) {
            m_state = State::Idle;
            m_reconnecting = false;
            m_channel.clear();
            m_joined = false;
            // Raised before onLogout, so the user learns the fate of the queued sends first.
            failQueued(SignallingService::ErrorNotLoggedIn);
            m_raise([code](SignallingCallback *cb) { cb->onLogout(code); });
        }
    } else if (op == QLatin1String("joined")) {
        if (!readText(object, "channel", &channel))
            channel = m_channel;
        m_joined = true;
        m_raise([channel](SignallingCallback *cb) { cb->onChannelJoined(channel); });
        // Flushed after onChannelJoined is raised, so that the user hears of the join before the
        // results of the sends that waited for it.
        flushQueued();
    } else if (op == QLatin1String("joinFailed")) {
        if ((valid = readCode(object, &code))) {
            channel = m_channel;
            // Forgotten, so that a later reconnection does not try the refused channel again. The
            // sends waiting for the join fail with the join's own code.
            m_channel.clear();
            failQueued(code);
            m_raise([channel, code](SignallingCallback *cb) { cb->onChannelJoinFailed(channel, code); });
        }
    } else if (op == QLatin1String("left")) {
        if ((valid = readCode(object, &code))) {
            if (!readText(object, "channel", &channel))
                channel = m_channel;
            m_raise([channel, code](SignallingCallback *cb) { cb->onChannelLeaved(channel, code); });
        }
    } else if (op == QLatin1String("sent")) {
        if ((valid = readText(object, "id", &id))) {
            // Off the list before the result is raised; otherwise the end of the link would report
            // this answered send as failed too.
            m_unanswered.removeOne(id);
            m_raise([id](SignallingCallback *cb) { cb->onMessageSendSuccess(id); });
        }
    } else if (op == QLatin1String("sendError")) {
        if ((valid = readText(object, "id", &id) && readCode(object, &code))) {
            m_unanswered.removeOne(id);
            m_raise([id, code](SignallingCallback *cb) { cb->onMessageSendError(id, code); });
        }
    } else if (op == QLatin1String("message")) {
        valid = readText(object, "channel", &channel) && readText(object, "account", &account) && readUid(object, &uid)
            && readText(object, "text", &message);
        if (valid) {
            m_raise([channel, account, uid, message](SignallingCallback *cb) {
                cb->onMessageChannelReceive(channel, account, uid, message);
            });
        }
    } else if (op == QLatin1String("userJoined") || op == QLatin1String("userLeft")) {
        if ((valid = readText(object, "account", &account) && readUid(object, &uid))) {
            const bool joined = op == QLatin1String("userJoined");
            m_raise([joined, account, uid](SignallingCallback *cb) {
                if (joined)
                    cb->onChannelUserJoined(account, uid);
                else
                    cb->onChannelUserLeaved(account, uid);
            });
        }
    }
    if (!valid)
        qWarning("signalling relay: dropped a malformed message of %d characters", int(text.size()));
}

// Runs for reconnections only; onTextMessage reports a first login itself.
void RelayConnection::onLoginSuccess()
{
    // Back after a lost link: the login is whole again, then the channel.
    m_reconnecting = false;
    // Copied before the reset, for the callback: after "reconnecting" 1 and 2 the user is told 2.
    // Queued sends are not flushed yet, since they need the relay's answer to the join below.
    const quint32 attempts = m_reconnectAttempt;
    m_reconnectAttempt = 0;
    m_raise([attempts](SignallingCallback *cb) { cb->onReconnected(int(attempts)); });
    if (!m_channel.isEmpty())
        sendOp({{"op", "join"}, {"channel", QString::fromUtf8(m_channel)}});
}

// Raises onLogout even when nobody was logged in. The pace is not reset, so a login right after a
// logout may still have to wait.
void RelayConnection::logout()
{
    m_loginTimer->stop();
    m_reconnectTimer->stop();
    // Sent while LoggingIn too, as the relay may already have accepted the login. It has to be
    // written before closeSocket, which drops the socket.
    if (m_state == State::LoggedIn || m_state == State::LoggingIn)
        sendOp({{"op", "logout"}});
    m_state = State::Idle;
    m_reconnecting = false;
    m_channel.clear();
    m_joined = false;
    failQueued(SignallingService::ErrorNotLoggedIn);
    closeSocket();
    m_session = newSessionName();
    m_raise([](SignallingCallback *cb) { cb->onLogout(SignallingService::NoError); });
}

void RelayConnection::join(const QByteArray &channel)
{
    m_channel = channel;
    m_joined = false;
    // While reconnecting neither branch runs: the channel is just remembered, and onLoginSuccess
    // joins it once the link is back. In the other states the join fails at once.
    if (m_state == State::LoggedIn) {
        sendOp({{"op", "join"}, {"channel", QString::fromUtf8(channel)}});
    } else if (!m_reconnecting) {
        m_channel.clear();
        m_raise([channel](SignallingCallback *cb) {
            cb->onChannelJoinFailed(channel, SignallingService::ErrorNotLoggedIn);
        });
    }
}

void RelayConnection::leave(const QByteArray &channel)
{
    // Without a login there is no relay to answer, so the leave is reported as done straight away.
    if (m_state == State::LoggedIn)
        sendOp({{"op", "leave"}, {"channel", QString::fromUtf8(channel)}});
    else
        m_raise([channel](SignallingCallback *cb) { cb->onChannelLeaved(channel, SignallingService::NoError); });
    // Clearing the channel also keeps a running reconnection from joining it again. Leaving some
    // other channel does not touch the wanted one.
    if (channel == m_channel) {
        m_channel.clear();
        m_joined = false;
        failQueued(SignallingService::ErrorNotLoggedIn);
    }
}

void RelayConnection::send(const QByteArray &channel, const QByteArray &message, const QByteArray &messageId)
{
    const QueuedSend send {channel, message, messageId};
    // m_joined turns true in the handler that then flushes the queue, so a later send goes out
    // behind the queued ones.
    if (m_state == State::LoggedIn && m_joined && channel == m_channel) {
        sendNow(send);
        return;
    }
    // Away for a moment (reconnecting, or the join not yet answered): wait.
    const bool shortlyBack
        = !m_channel.isEmpty() && channel == m_channel && (m_reconnecting || m_state == State::LoggedIn);
    int ecode = SignallingService::ErrorNotLoggedIn;
    if (shortlyBack) {
        // A full queue refuses the newest send and keeps the older ones in their order.
        if (m_queued.size() < m_options.maxQueuedSends) {
            m_queued << send;
            return;
        }
        ecode = SignallingService::ErrorQueueFull;
    }
    m_raise([messageId, ecode](SignallingCallback *cb) { cb->onMessageSendError(messageId, ecode); });
}

// Without a socket the op is dropped silently, so callers go by m_state first.
void RelayConnection::sendOp(const QJsonObject &object)
{
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void RelayConnection::sendNow(const QueuedSend &send)
{
    // Noted before the write: if the link is lost during it, this id fails with the others.
    m_unanswered << send.messageId;
    sendOp({{"op", "send"},
            {"channel", QString::fromUtf8(send.channel)},
            {"id", QString::fromUtf8(send.messageId)},
            {"text", QString::fromUtf8(send.message)}});
}

void RelayConnection::flushQueued()
{
    // Taken out as a whole first, so that the loop does not depend on m_queued, which may change
    // while the sends are written.
    const QList<QueuedSend> queued = std::exchange(m_queued, {});
    for (const QueuedSend &send : queued) {
        // The entries differ from m_channel when another channel was joined while they waited: a
        // send queued for room42 fails if room43 is the one joined.
        if (send.channel == m_channel) {
            sendNow(send);
        } else {
            const QByteArray id = send.messageId;
            m_raise([id](SignallingCallback *cb) { cb->onMessageSendError(id, SignallingService::ErrorNotLoggedIn); });
        }
    }
}

// Ends the sends that were never written to a socket; those already written are left to
// failUnanswered.
void RelayConnection::failQueued(int ecode)
{
    QList<QByteArray> ids;
    for (const QueuedSend &send : std::exchange(m_queued, {}))
        ids << send.messageId;
    failSends(ids, ecode);
}

// A socket that goes takes the relay's answers to what was sent on it: each
// such send fails, so that its sender can send it again on the next link
// rather than wait for an answer that never comes.
void RelayConnection::failUnanswered()
{
    failSends(std::exchange(m_unanswered, {}), SignallingService::ErrorLinkDown);
}

void RelayConnection::failSends(const QList<QByteArray> &ids, int ecode)
{
    // Each callback holds its own copy of the id, because the list may be a temporary that is gone
    // after this call.
    for (const QByteArray &id : ids)
        m_raise([id, ecode](SignallingCallback *cb) { cb->onMessageSendError(id, ecode); });
}
