// The relay link against a scripted relay on 127.0.0.1: what it sends for each
// operation, how it reads (and refuses) the relay's messages, reconnection
// after a lost link, and the pacing of login attempts.
#include "qtmessages.h"
#include "silentwebsocketserver.h"
#include "stoppedlistener.h"
#include "websocketsignallingservice.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <mutex>

namespace {

// Records every callback as one line; callbacks come on the service's thread.
class CallbackLog : public SignallingCallback
{
public:
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool waitFor(const QString &line, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return lines().contains(line); }, timeoutMs);
    }
    // Set before the service runs: what the adapter does on a failed login.
    std::function<void()> onFailedLogin;

    void onReconnecting(quint32 retry) override
    {
        add(QStringLiteral("reconnecting %1").arg(retry));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reconnectingAtMs << m_clock.elapsed();
    }
    // When each "reconnecting" was told, on the log's clock.
    QList<qint64> reconnectingAtMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reconnectingAtMs;
    }
    void onReconnected(int) override { add("reconnected"); }
    void onLoginSuccess(quint32 uid, int) override { add(QStringLiteral("loginSuccess %1").arg(uid)); }
    void onLogout(int ecode) override { add(QStringLiteral("logout %1").arg(ecode)); }
    void onLoginFailed(int ecode) override
    {
        add(QStringLiteral("loginFailed %1").arg(ecode));
        if (onFailedLogin)
            onFailedLogin();
    }
    void onChannelJoined(const QByteArray &channel) override { add("joined " + channel); }
    void onChannelJoinFailed(const QByteArray &channel, int ecode) override
    {
        add(QStringLiteral("joinFailed %1 %2").arg(QString::fromUtf8(channel)).arg(ecode));
    }
    void onChannelLeaved(const QByteArray &channel, int ecode) override
    {
        add(QStringLiteral("left %1 %2").arg(QString::fromUtf8(channel)).arg(ecode));
    }
    void onChannelUserJoined(const QByteArray &account, quint32 uid) override
    {
        add(QStringLiteral("userJoined %1 %2").arg(QString::fromUtf8(account)).arg(uid));
    }
    void onChannelUserLeaved(const QByteArray &account, quint32 uid) override
    {
        add(QStringLiteral("userLeft %1 %2").arg(QString::fromUtf8(account)).arg(uid));
    }
    void onMessageSendError(const QByteArray &id, int ecode) override
    {
        add(QStringLiteral("sendError %1 %2").arg(QString::fromUtf8(id)).arg(ecode));
    }
    void onMessageSendSuccess(const QByteArray &id) override { add("sent " + id); }
    void onMessageChannelReceive(const QByteArray &channel, const QByteArray &account, quint32 uid,
                                 const QByteArray &message) override
    {
        add(QStringLiteral("message %1 %2 %3 %4")
                .arg(QString::fromUtf8(channel), QString::fromUtf8(account))
                .arg(uid)
                .arg(QString::fromUtf8(message)));
    }

private:
    void add(const QString &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << line;
    }

    mutable std::mutex m_mutex;
    QStringList m_lines;
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    QList<qint64> m_reconnectingAtMs;
};

// A relay whose answers the test writes: it records what each connection
// sent and lets the test speak on the newest connection or close it.
class ScriptedRelay : public QObject
{
public:
    ScriptedRelay()
        : m_server(QStringLiteral("relay"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = m_server.nextPendingConnection();
            socket->setParent(this);
            m_current = socket;
            ++m_connections;
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                const QJsonObject op = QJsonDocument::fromJson(text.toUtf8()).object();
                m_received << op;
                if (m_autoAnswer)
                    m_autoAnswer(op);
            });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/signalling").arg(m_server.serverPort())); }
    void say(const QJsonObject &object)
    {
        say(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    void say(const QString &text)
    {
        if (m_current)
            m_current->sendTextMessage(text);
    }
    void dropLink()
    {
        if (m_current)
            m_current->abort();
        m_current = nullptr;
    }
    QStringList ops() const
    {
        QStringList names;
        for (const QJsonObject &op : m_received)
            names << op.value("op").toString();
        return names;
    }

    QWebSocketServer m_server;
    QWebSocket *m_current = nullptr;
    int m_connections = 0;
    QList<QJsonObject> m_received;
    std::function<void(const QJsonObject &)> m_autoAnswer;
};

// The login the client makes: the teacher's account, a vendor id, no uid or device.
void logIn(SignallingService &service, int retryTimeSec = 60)
{
    service.login("0123456789abcdef0123456789abcdef", "teacher01", "tok", 0, QByteArray(), retryTimeSec, 10);
}

WebSocketSignallingService::Options quickOptions()
{
    WebSocketSignallingService::Options options;
    options.reconnectFirstDelayMs = 50;
    options.reconnectMaxDelayMs = 200;
    return options;
}

// A relay on a silent peer that takes every login and join: it can be
// stopped as a hung server is.
class SilentRelay : public QObject
{
public:
    SilentRelay()
    {
        connect(&server, &SilentWebSocketServer::textReceived, this, [this](const QByteArray &utf8) {
            const QJsonObject op = QJsonDocument::fromJson(utf8).object();
            const QString name = op.value("op").toString();
            if (name == "login")
                say({{"op", "loginSuccess"}, {"uid", 1001}});
            else if (name == "join")
                say({{"op", "joined"}, {"channel", op.value("channel")}});
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/signalling").arg(server.port())); }
    void say(const QJsonObject &object) { server.sendText(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

    SilentWebSocketServer server;
};

constexpr int kBeatMs = 200;
constexpr int kSilenceLimitMs = 1000;

WebSocketSignallingService::Options beatingOptions()
{
    WebSocketSignallingService::Options options = quickOptions();
    options.heartbeatIntervalMs = kBeatMs;
    options.silenceLimitMs = kSilenceLimitMs;
    return options;
}

// A relay and one client of it, the callbacks recorded.
struct RelayAndClient
{
    RelayAndClient() { service.setCallback(&log); }

    ScriptedRelay relay;
    CallbackLog log;
    WebSocketSignallingService service {relay.url(), quickOptions()};
};

} // namespace

class TestWebSocketSignallingService : public QObject
{
    Q_OBJECT
private slots:
    void operationsReachTheRelay();
    void readsTheRelaysMessages_data();
    void readsTheRelaysMessages();
    void lostLinkReconnectsAndRejoins();
    void sendsLeftUnansweredFailWhenTheirLinkGoes_data();
    void sendsLeftUnansweredFailWhenTheirLinkGoes();
    void loginNamesItsSessionUntilALogout();
    void oversizedFrameEndsTheLinkAndReconnects();
    void relayThatRefusesEveryTimeIsTriedOnAGrowingPause();
    void stoppedRelayCostsTheLinkUntilItAnswers();
    void relayAliveButSlowKeepsTheLink_data();
    void relayAliveButSlowKeepsTheLink();
    void unreachableRelayFailsTheLogin();
    void logoutGivesUpAWaitingOpeningUnwritten();
    void loginAttemptsArePaced();
    void noCallbackAfterRelease();
};

void TestWebSocketSignallingService::operationsReachTheRelay()
{
    RelayAndClient link;
    auto &[relay, log, service] = link;
    logIn(service);
    QTRY_COMPARE(relay.ops(), QStringList {"login"});
    QCOMPARE(relay.m_received.last().value("account").toString(), QString("teacher01"));
    QCOMPARE(relay.m_received.last().value("token").toString(), QString("tok"));
    relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1001}});
    QVERIFY(log.waitFor("loginSuccess 1001"));

    service.channelJoin("room42");
    QTRY_COMPARE(relay.ops().last(), QString("join"));
    QCOMPARE(relay.m_received.last().value("channel").toString(), QString("room42"));
    relay.say(QJsonObject {{"op", "joined"}, {"channel", "room42"}});
    QVERIFY(log.waitFor("joined room42"));

    service.messageChannelSend("room42", "16,1|-^-|ü", "7");
    QTRY_COMPARE(relay.ops().last(), QString("send"));
    QCOMPARE(relay.m_received.last(),
             QJsonObject({{"op", "send"}, {"channel", "room42"}, {"id", "7"}, {"text", "16,1|-^-|ü"}}));
    // A send to another channel never reaches the relay.
    service.messageChannelSend("room43", "x", "8");
    QVERIFY(log.waitFor(QStringLiteral("sendError 8 %1").arg(SignallingService::ErrorNotLoggedIn)));

    service.channelLeave("room42");
    QTRY_COMPARE(relay.ops().last(), QString("leave"));
    service.logout();
    QVERIFY(log.waitFor("logout 0"));
    QTRY_COMPARE(relay.ops(), QStringList({"login", "join", "send", "leave", "logout"}));
}

void TestWebSocketSignallingService::readsTheRelaysMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("callback"); // empty: dropped
    QTest::newRow("message") << R"({"op":"message","channel":"room42","account":"student01","uid":1002,"text":"a b"})"
                             << "message room42 student01 1002 a b";
    QTest::newRow("message without text") << R"({"op":"message","channel":"room42","account":"s","uid":1002})"
                                          << "";
    QTest::newRow("message with a text uid") << R"({"op":"message","channel":"r","account":"s","uid":"1","text":"t"})"
                                             << "";
    QTest::newRow("uid past 32 bits") << R"({"op":"userJoined","account":"s","uid":4294967296})"
                                      << "";
    QTest::newRow("negative uid") << R"({"op":"userJoined","account":"s","uid":-1})"
                                  << "";
    QTest::newRow("fractional uid") << R"({"op":"userJoined","account":"s","uid":1.5})"
                                    << "";
    QTest::newRow("user joined") << R"({"op":"userJoined","account":"s","uid":4294967295})"
                                 << "userJoined s 4294967295";
    QTest::newRow("user left") << R"({"op":"userLeft","account":"s","uid":3})"
                               << "userLeft s 3";
    QTest::newRow("sent") << R"({"op":"sent","id":"12"})"
                          << "sent 12";
    QTest::newRow("sent with a number id") << R"({"op":"sent","id":12})"
                                           << "";
    QTest::newRow("send error") << R"({"op":"sendError","id":"12","code":5})"
                                << "sendError 12 5";
    QTest::newRow("send error, code as text") << R"({"op":"sendError","id":"12","code":"5"})"
                                              << "";
    QTest::newRow("kicked") << R"({"op":"logout","code":103})"
                            << "logout 103";
    QTest::newRow("join failed") << R"({"op":"joinFailed","code":4})"
                                 << "joinFailed room42 4";
    QTest::newRow("unknown op") << R"({"op":"party"})"
                                << "";
    QTest::newRow("no op") << R"({"uid":1})"
                           << "";
    QTest::newRow("array") << R"([{"op":"sent","id":"1"}])"
                           << "";
    QTest::newRow("not JSON") << "sent 12"
                              << "";
}

void TestWebSocketSignallingService::readsTheRelaysMessages()
{
    QFETCH(QString, text);
    QFETCH(QString, callback);
    RelayAndClient link;
    auto &[relay, log, service] = link;
    logIn(service);
    QTRY_COMPARE(relay.ops(), QStringList {"login"});
    relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1}});
    QVERIFY(log.waitFor("loginSuccess 1"));
    service.channelJoin("room42");
    QTRY_COMPARE(relay.ops().size(), 2);

    relay.say(text);
    relay.say(QJsonObject {{"op", "sent"}, {"id", "end"}}); // marks the end of what counts
    QVERIFY(log.waitFor("sent end"));
    QStringList lines = log.lines();
    lines.removeAll("loginSuccess 1");
    lines.removeAll("sent end");
    QCOMPARE(lines, callback.isEmpty() ? QStringList() : QStringList {callback});
}

void TestWebSocketSignallingService::lostLinkReconnectsAndRejoins()
{
    ScriptedRelay relay;
    relay.m_autoAnswer = [&relay](const QJsonObject &op) {
        const QString name = op.value("op").toString();
        if (name == "login")
            relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1001}});
        else if (name == "join")
            relay.say(QJsonObject {{"op", "joined"}, {"channel", op.value("channel")}});
        else if (name == "send")
            relay.say(QJsonObject {{"op", "sent"}, {"id", op.value("id")}});
    };
    CallbackLog log;
    WebSocketSignallingService service(relay.url(), quickOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));
    service.channelJoin("room42");
    QVERIFY(log.waitFor("joined room42"));

    const QtMessages messages;
    relay.dropLink();
    QVERIFY(log.waitFor("reconnecting 1"));
    service.messageChannelSend("room42", "while away", "5"); // waits for the link
    QVERIFY(log.waitFor("joined room42") && log.lines().count("joined room42") == 1
                ? QTest::qWaitFor([&] { return log.lines().count("joined room42") == 2; }, 10000)
                : false);
    QVERIFY(log.waitFor("sent 5"));
    const QStringList lines = log.lines();
    const QStringList tail = lines.mid(lines.indexOf("reconnecting 1"));
    QCOMPARE(tail, QStringList({"reconnecting 1", "reconnected", "joined room42", "sent 5"}));
    QCOMPARE(relay.m_connections, 2);
    QCOMPARE(relay.ops(), QStringList({"login", "join", "login", "join", "send"}));
    QCOMPARE(relay.m_received.last().value("text").toString(), QString("while away"));
    // The lost link is said once; nothing of the socket that went with it.
    QCOMPARE(messages.all(), QStringList({"signalling relay: link lost, reconnecting"}));
}

void TestWebSocketSignallingService::sendsLeftUnansweredFailWhenTheirLinkGoes_data()
{
    QTest::addColumn<bool>("logOut");
    QTest::newRow("link lost") << false;
    QTest::newRow("logged out") << true;
}

// The relay took a send and the link went before it answered: the send
// fails, once, so that its sender can send it again; one it answered is
// done with.
void TestWebSocketSignallingService::sendsLeftUnansweredFailWhenTheirLinkGoes()
{
    QFETCH(bool, logOut);
    ScriptedRelay relay;
    relay.m_autoAnswer = [&relay](const QJsonObject &op) {
        const QString name = op.value("op").toString();
        if (name == "login")
            relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1001}});
        else if (name == "join")
            relay.say(QJsonObject {{"op", "joined"}, {"channel", op.value("channel")}});
        else if (name == "send" && op.value("id").toString() == "4")
            relay.say(QJsonObject {{"op", "sent"}, {"id", "4"}});
    };
    CallbackLog log;
    WebSocketSignallingService service(relay.url(), quickOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));
    service.channelJoin("room42");
    QVERIFY(log.waitFor("joined room42"));
    service.messageChannelSend("room42", "answered", "4");
    service.messageChannelSend("room42", "never answered", "5");
    QVERIFY(log.waitFor("sent 4"));
    QTRY_COMPARE_WITH_TIMEOUT(relay.ops().count("send"), 2, 10000);

    if (logOut) {
        service.logout();
        QVERIFY(log.waitFor("logout 0"));
    } else {
        relay.dropLink();
        QVERIFY(log.waitFor("reconnected"));
    }
    QVERIFY(log.waitFor("sendError 5 1"));
    const QStringList lines = log.lines();
    QCOMPARE(lines.count("sendError 5 1"), 1);
    QVERIFY(!lines.join('\n').contains("sendError 4"));
}

// The relay tells a send repeated on the next link from a new one by the
// session its login names: the same across reconnections, new after a
// logout (when the sender's ids start again) and in another client.
void TestWebSocketSignallingService::loginNamesItsSessionUntilALogout()
{
    ScriptedRelay relay;
    relay.m_autoAnswer = [&relay](const QJsonObject &op) {
        if (op.value("op").toString() == "login")
            relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1001}});
    };
    const auto sessions = [&relay] {
        QStringList named;
        for (const QJsonObject &op : relay.m_received) {
            if (op.value("op").toString() == "login")
                named << op.value("session").toString();
        }
        return named;
    };
    CallbackLog log;
    WebSocketSignallingService service(relay.url(), quickOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));
    relay.dropLink();
    QVERIFY(log.waitFor("reconnected"));
    service.logout();
    QVERIFY(log.waitFor("logout 0"));
    logIn(service, 0);
    QTRY_COMPARE(sessions().size(), 3);
    WebSocketSignallingService other(relay.url(), quickOptions());
    logIn(other);
    QTRY_COMPARE(sessions().size(), 4);

    const QStringList named = sessions();
    QVERIFY2(named[0].size() >= 32, qPrintable(named[0]));
    QCOMPARE(named[1], named[0]);
    QVERIFY(named[2] != named[0]);
    QVERIFY(named[3] != named[0] && named[3] != named[2]);
}

void TestWebSocketSignallingService::oversizedFrameEndsTheLinkAndReconnects()
{
    SilentWebSocketServer relay;
    connect(&relay, &SilentWebSocketServer::textReceived, &relay, [&relay](const QByteArray &utf8) {
        if (QJsonDocument::fromJson(utf8).object().value("op").toString() == "login")
            relay.sendText(R"({"op":"loginSuccess","uid":1001})");
    });
    CallbackLog log;
    WebSocketSignallingService service(QUrl(QStringLiteral("ws://127.0.0.1:%1/signalling").arg(relay.port())),
                                       quickOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));

    constexpr qint64 kStreamBytes = 64 * 1024 * 1024;
    relay.sendOversizedFrame(quint64(1536) * 1024 * 1024, kStreamBytes);
    QVERIFY(log.waitFor("reconnecting 1", 20000));
    QVERIFY(log.waitFor("reconnected"));
    QCOMPARE(relay.connectionCount(), 2);
    // The link ended on the frame's header, long before its payload was in.
    QVERIFY2(relay.streamedBytes() < kStreamBytes, qPrintable(QString::number(relay.streamedBytes())));
}

void TestWebSocketSignallingService::relayThatRefusesEveryTimeIsTriedOnAGrowingPause()
{
    RelayAndClient link;
    auto &[relay, log, service] = link;
    relay.m_autoAnswer = [&relay](const QJsonObject &op) {
        if (op.value("op").toString() == "login")
            relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1001}});
    };
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));

    const QtMessages messages;
    // Nothing listens on the port any more: every attempt is refused at once.
    relay.m_server.close();
    relay.dropLink();
    QVERIFY(log.waitFor("reconnecting 6", 20000));
    // Each pause starts as its "reconnecting" is told and the next one comes
    // only once the attempt after the pause failed. The reconnect timer may
    // fire up to 5 % early, and a millisecond more: Qt cuts the time it is
    // due to whole milliseconds before it moves it.
    const QList<qint64> told = log.reconnectingAtMs();
    const QList<int> pausesMs {50, 100, 200, 200, 200};
    for (int i = 0; i < pausesMs.size(); ++i)
        QVERIFY2(told[i + 1] - told[i] >= pausesMs[i] * 95 / 100 - 1,
                 qPrintable(QStringLiteral("pause %1: %2 ms").arg(i + 1).arg(told[i + 1] - told[i])));
    QVERIFY(!log.lines().contains("reconnected"));
    // The loss is said once, not once an attempt.
    QCOMPARE(messages.all(), QStringList({"signalling relay: link lost, reconnecting"}));
}

void TestWebSocketSignallingService::stoppedRelayCostsTheLinkUntilItAnswers()
{
    SilentRelay relay;
    relay.server.setAnswersPings(true);
    CallbackLog log;
    WebSocketSignallingService service(relay.url(), beatingOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));
    service.channelJoin("room42");
    QVERIFY(log.waitFor("joined room42"));
    QTRY_VERIFY_WITH_TIMEOUT(relay.server.pingCount() >= 2 * kSilenceLimitMs / kBeatMs, 20000);

    const QtMessages messages;
    relay.server.hold();
    QVERIFY(log.waitFor("reconnecting 1", 20000));
    // The relay takes new links but answers none: each opening is given up
    // on the same limit and tried again.
    QTRY_VERIFY_WITH_TIMEOUT(relay.server.connectionCount() >= 4, 20000);
    QVERIFY(!log.lines().contains("reconnected"));
    relay.server.release();
    QVERIFY(log.waitFor("reconnected", 20000));
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().count("joined room42"), 2, 10000);
    QVERIFY2(messages.all().first().startsWith("signalling relay: nothing heard from the relay for "),
             qPrintable(messages.all().join('\n')));
    QVERIFY(messages.all().contains("signalling relay: link lost, reconnecting"));
}

void TestWebSocketSignallingService::relayAliveButSlowKeepsTheLink_data()
{
    QTest::addColumn<int>("stallMs"); // 0: none
    QTest::addColumn<bool>("pongs");
    QTest::addColumn<bool>("talks");
    // A busy relay, held up again and again for two and a half beats, each
    // time answering everything once it runs: late answers, no long silence.
    QTest::newRow("stalls shorter than the limit") << kBeatMs * 5 / 2 << true << false;
    QTest::newRow("texts and no pong") << 0 << false << true;
}

void TestWebSocketSignallingService::relayAliveButSlowKeepsTheLink()
{
    QFETCH(int, stallMs);
    QFETCH(bool, pongs);
    QFETCH(bool, talks);
    SilentRelay relay;
    relay.server.setAnswersPings(pongs);
    QTimer talk;
    connect(&talk, &QTimer::timeout, &relay, [&relay] { relay.say({{"op", "tick"}}); });
    QTimer stalls;
    connect(&stalls, &QTimer::timeout, &relay, [&relay] {
        relay.server.release();
        relay.server.hold();
    });
    CallbackLog log;
    WebSocketSignallingService service(relay.url(), beatingOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor("loginSuccess 1001"));
    if (talks)
        talk.start(kBeatMs);
    if (stallMs > 0) {
        relay.server.hold();
        stalls.start(stallMs);
    }

    // Watched for four limits' worth of the link's own beats, however long
    // the machine takes for them.
    QTRY_VERIFY_WITH_TIMEOUT(relay.server.pingCount() >= 4 * kSilenceLimitMs / kBeatMs, 60000);
    QCOMPARE(log.lines(), QStringList {"loginSuccess 1001"});
    QCOMPARE(relay.server.connectionCount(), 1);
}

void TestWebSocketSignallingService::unreachableRelayFailsTheLogin()
{
    quint16 port = 0;
    {
        ScriptedRelay gone;
        port = gone.m_server.serverPort();
    }
    CallbackLog log;
    WebSocketSignallingService service(QUrl(QStringLiteral("ws://127.0.0.1:%1/signalling").arg(port)), quickOptions());
    service.setCallback(&log);
    logIn(service);
    QVERIFY(log.waitFor(QStringLiteral("loginFailed %1").arg(SignallingService::ErrorLinkDown)));
    // Without a login nothing joins or sends.
    service.channelJoin("room42");
    service.messageChannelSend("room42", "x", "1");
    QVERIFY(log.waitFor(QStringLiteral("joinFailed room42 %1").arg(SignallingService::ErrorNotLoggedIn)));
    QVERIFY(log.waitFor(QStringLiteral("sendError 1 %1").arg(SignallingService::ErrorNotLoggedIn)));
}

// A relay stopped long enough to take no more connections leaves the
// opening waiting; a logout then gives it up. A socket still in its opening
// takes nothing: anything written to it is said as a warning.
void TestWebSocketSignallingService::logoutGivesUpAWaitingOpeningUnwritten()
{
    StoppedListener stopped;
    QVERIFY(stopped.port() != 0);
    const QtMessages messages;
    CallbackLog log;
    WebSocketSignallingService service(QUrl(QStringLiteral("ws://127.0.0.1:%1/signalling").arg(stopped.port())),
                                       quickOptions());
    service.setCallback(&log);
    logIn(service);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.openingsWaiting(), 1, 20000);
    service.logout();
    QVERIFY(log.waitFor("logout 0"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.openingsWaiting(), 0, 20000);
    QVERIFY2(messages.all().isEmpty(), qPrintable(messages.all().join('\n')));
}

void TestWebSocketSignallingService::loginAttemptsArePaced()
{
    ScriptedRelay relay;
    QList<qint64> attemptsMs;
    QElapsedTimer clock;
    clock.start();
    relay.m_autoAnswer = [&](const QJsonObject &op) {
        if (op.value("op").toString() != "login")
            return;
        attemptsMs << clock.elapsed();
        relay.say(QJsonObject {{"op", "loginFailed"}, {"code", 101}});
    };
    CallbackLog log;
    WebSocketSignallingService service(relay.url(), quickOptions());
    // Like the command adapter: another attempt as soon as one fails.
    log.onFailedLogin = [&service] {
        logIn(service, 2);
    };
    service.setCallback(&log);
    logIn(service, 2);
    QTRY_VERIFY_WITH_TIMEOUT(attemptsMs.size() >= 4, 20000);
    service.release();
    // 2 s over 10 attempts: each sent at least 200 ms after the one before,
    // so attempt n arrives no sooner than n pauses after the clock started.
    // Only a lower bound holds on a busy machine: the relay may read one
    // attempt late and the next at once, so that two arrive close together
    // though they were sent a pause apart. Unpaced attempts arrive a few
    // milliseconds apart.
    for (int n = 1; n < attemptsMs.size(); ++n)
        QVERIFY2(attemptsMs[n] >= n * 200,
                 qPrintable(QStringLiteral("attempt %1 arrived after %2 ms").arg(n).arg(attemptsMs[n])));
    QCOMPARE(WebSocketSignallingService::loginPaceMs(60, 10), 6000);
    QCOMPARE(WebSocketSignallingService::loginPaceMs(60, 0), 60000);
    QCOMPARE(WebSocketSignallingService::loginPaceMs(-5, 10), 0);
}

void TestWebSocketSignallingService::noCallbackAfterRelease()
{
    ScriptedRelay relay;
    CallbackLog log;
    auto service = std::make_unique<WebSocketSignallingService>(relay.url(), quickOptions());
    service->setCallback(&log);
    logIn(*service);
    QTRY_COMPARE(relay.ops(), QStringList {"login"});
    service->release();
    relay.say(QJsonObject {{"op", "loginSuccess"}, {"uid", 1}});
    logIn(*service);
    QTest::qWait(200);
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(relay.ops(), QStringList {"login"});
}

QTEST_MAIN(TestWebSocketSignallingService)
#include "tst_websocketsignallingservice.moc"
