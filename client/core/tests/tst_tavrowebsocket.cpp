/*
 * Drives the status channel over real local sockets and checks when it stays open, gives up,
 * reconnects or remains closed. Each channel test pairs a server with an endpoint that carries the
 * port and the timings, then watches the channel's signals, its state, the peer's records and
 * sometimes the log. EchoingServer plays a healthy websocket peer, while the silent server can be
 * held, stopped or told what to answer. Subclasses of the channel count errors or note the time of
 * each step before passing the call on. The last test reads just the endpoint address built from
 * settings.
 */
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "qtmessages.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "silentwebsocketserver.h"
#include "status/statusframe.h"
#include "status/tavrowebsocket.h"
#include "status/tavrowebsocketserver.h"
#include "testdatahome.h"
#include "testendpoint.h"
#include "tlscredentials.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

namespace {

// Compared byte for byte with what the peers receive: all heartbeats are these same twelve bytes.
const QByteArray kHeartbeatFrame = QByteArray::fromHex("00EF000000022801000070DE");

// A QWebSocketServer on 127.0.0.1 that keeps the latest client and records its
// binary messages; being a real websocket peer it answers every ping.
class EchoingServer : public QObject
{
public:
    EchoingServer()
        : m_server(QString(), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system pick a free port, which port() then reports, so test runs do not
        // collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // A later client replaces the pointer, while messages from all clients go into the one
            // list. The pointer is null until the first client has connected.
            m_client = m_server.nextPendingConnection();
            ++m_connections;
            connect(m_client, &QWebSocket::binaryMessageReceived, this,
                    [this](const QByteArray &data) { m_binary.append(data); });
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QWebSocketServer m_server;
    QWebSocket *m_client = nullptr;
    int m_connections = 0;
    QList<QByteArray> m_binary;
};

// Counts the connection errors the channel meets.
class CountingWebSocket : public TavroWebSocket
{
public:
    using TavroWebSocket::TavroWebSocket;
    // Counts first and then hands the error to the channel, whose own handling must still run for
    // it to reconnect.
    void onSocketError(QAbstractSocket::SocketError error) override
    {
        ++errors;
        TavroWebSocket::onSocketError(error);
    }
    int errors = 0;
};

// Notes when the channel's own steps begin, before each acts: the pace it
// keeps runs from those moments, and a signal raised after a step has acted
// may come any time later on a busy machine.
class TimedWebSocket : public TavroWebSocket
{
public:
    explicit TimedWebSocket(TavroServer *server)
        : TavroWebSocket(server, true, true)
    {
        // One clock started at construction serves all three lists, so their times can be
        // subtracted from each other.
        m_clock.start();
    }
    // Reconnects come through here as well as the test's own first call, so the list gets one
    // entry for each attempt.
    void socketConnect() override
    {
        openedAtMs.append(m_clock.elapsed());
        TavroWebSocket::socketConnect();
    }
    void onConnected() override
    {
        connectedAtMs.append(m_clock.elapsed());
        TavroWebSocket::onConnected();
    }
    void onDisConnect() override
    {
        lostAtMs.append(m_clock.elapsed());
        TavroWebSocket::onDisConnect();
    }
    // Entry i of openedAtMs and entry i of lostAtMs belong to the same attempt. connectedAtMs has
    // entries just for attempts that succeeded, so its index drifts apart from the others after
    // the first failed opening.
    QList<qint64> openedAtMs;
    QList<qint64> connectedAtMs;
    QList<qint64> lostAtMs;

private:
    QElapsedTimer m_clock;
};

} // namespace

// In the channel tests the server, the endpoint and the channel are declared in that order. The
// channel holds a pointer to its endpoint, and this way it is destroyed first.
class TestTavroWebSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pongsKeepTheChannelOpen();
    void silentPeerIsAbortedAndReconnected();
    void unansweredOpeningIsGivenUpAndRetried();
    void textRepliesAndHeartbeats_data();
    void textRepliesAndHeartbeats();
    void onlyGoodFramesArePassedOn();
    void requestedCloseStaysClosed_data();
    void requestedCloseStaysClosed();
    void reconnectsUntilThePeerIsBack();
    void refusingPeerIsTriedAgainOnItsPace();
    void oversizedFrameEndsTheLinkAndReconnects();
    void firstConnectionFailureArmsNoReconnect_data();
    void firstConnectionFailureArmsNoReconnect();
    void tlsCertificateIsChecked_data();
    void tlsCertificateIsChecked();
    void endpointAddressFromSettings_data();
    void endpointAddressFromSettings();
};

void TestTavroWebSocket::initTestCase()
{
    // Kept to the end of the process: the log writer flushes at exit.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    TavroLog::instance()->start();
}

void TestTavroWebSocket::pongsKeepTheChannelOpen()
{
    EchoingServer server;
    // The arguments after the port are the heartbeat interval in ms, the number of beats that may
    // go unanswered, and the pause before a reconnect in ms.
    TestEndpoint endpoint(server.port(), 100, 3, 100);
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy timeouts(&socket, &TavroSocket::sigHeartTimerout);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);

    socket.socketConnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
    QCOMPARE(socket.state(), TavroSocket::Connected);
    // Twice the heartbeats that may go unanswered: only the pongs keep it up.
    QTRY_VERIFY_WITH_TIMEOUT(server.m_binary.size() >= 6, 20000);
    QCOMPARE(timeouts.count(), 0);
    // A single connection shows that the six beats went over one lasting link and were not
    // gathered across reconnects.
    QCOMPARE(server.m_connections, 1);
    for (const QByteArray &message : qAsConst(server.m_binary))
        QCOMPARE(message, kHeartbeatFrame);
}

void TestTavroWebSocket::silentPeerIsAbortedAndReconnected()
{
    SilentWebSocketServer server;
    const int heartbeatMs = 50;
    const int reconnectMs = 150;
    TestEndpoint endpoint(server.port(), heartbeatMs, 3, reconnectMs);
    TimedWebSocket socket(&endpoint);
    QSignalSpy timeouts(&socket, &TavroSocket::sigHeartTimerout);
    QSignalSpy reconnecting(&socket, &TavroSocket::sigReConnecting);
    QSignalSpy disconnected(&socket, &TavroSocket::sigDisConnected);

    socket.socketConnect();
    // The peer counts a connection before the handshake is through, so the state is awaited
    // separately on the next line.
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), TavroSocket::Connected, 10000);

    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(reconnecting.count(), 1);
    // sigDisConnected is kept for a channel that has given up; a loss that is followed by a
    // reconnect does not raise it.
    QCOMPARE(disconnected.count(), 0);
    // Three heartbeats went unanswered; the fourth tick gave up instead of sending.
    QCOMPARE(server.binaryMessages(1), QList<QByteArray>() << kHeartbeatFrame << kHeartbeatFrame << kHeartbeatFrame);
    // Two openings and one loss: opening 0 ended with loss 0, and opening 1 is the link that is up
    // now.
    QCOMPARE(socket.openedAtMs.size(), 2);
    QCOMPARE(socket.lostAtMs.size(), 1);
    // Timers may fire a little early, never much.
    const qint64 silentMs = socket.lostAtMs.at(0) - socket.connectedAtMs.at(0);
    // Four ticks of 50 ms make 200 ms, and with a tenth allowed for early timers the bound is 180
    // ms.
    QVERIFY2(silentMs >= 4 * heartbeatMs * 9 / 10, qPrintable(QString::number(silentMs)));
    const qint64 pauseMs = socket.openedAtMs.at(1) - socket.lostAtMs.at(0);
    // The pause of 150 ms gets the same allowance, so at least 135 ms must pass between the loss
    // and the next opening.
    QVERIFY2(pauseMs >= reconnectMs * 9 / 10, qPrintable(QString::number(pauseMs)));
}

void TestTavroWebSocket::unansweredOpeningIsGivenUpAndRetried()
{
    SilentWebSocketServer server;
    // With pings answered the first link stays up until the test holds the server, so the first
    // loss happens inside the logged part.
    server.setAnswersPings(true);
    const int openingMs = 300;
    TestEndpoint endpoint(server.port(), 50, 3, 50);
    endpoint.setOpeningTimeoutMs(openingMs);
    TimedWebSocket socket(&endpoint);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);
    QSignalSpy disconnected(&socket, &TavroSocket::sigDisConnected);
    socket.socketConnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);

    // The waiting macros return from this lambda alone when they fail, so the checks after it
    // still run, on whatever was logged until then.
    const QStringList logged = loggedLines([&] {
        // Held as a stopped server is: the system still takes every new
        // connection, and nothing answers its handshake.
        server.hold();
        const int connections = connected.count();
        // Four connections are the first link and three held openings. By the time the fourth
        // exists, the link and two openings have been lost, which gives the three losses checked
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() >= 4, 20000);
        QCOMPARE(connected.count(), connections);
        server.release();
        // Exactly one more connect after the release: the held openings must not turn into
        // connections of their own.
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), connections + 1, 20000);
    });
    QCOMPARE(socket.state(), TavroSocket::Connected);
    QCOMPARE(disconnected.count(), 0);
    // The first loss is the silent link's; each later one ended an opening,
    // none before its limit.
    QVERIFY(socket.lostAtMs.size() >= 3);
    // Starts at 1 because loss 0 ended a working link. With a limit of 300 ms each later opening
    // must have lasted at least 270 ms.
    for (int i = 1; i < socket.lostAtMs.size(); ++i) {
        const qint64 openMs = socket.lostAtMs.at(i) - socket.openedAtMs.at(i);
        QVERIFY2(openMs >= openingMs * 9 / 10, qPrintable(QString::number(openMs)));
    }
    // At least two openings ran out, yet the warning stands in the log once. The text contains the
    // limit, so it has to change together with openingMs.
    const QStringList unanswered = logged.filter("nothing answered the opening within 300 ms; trying again");
    QVERIFY2(unanswered.size() == 1, qPrintable(logged.join('\n')));
    QVERIFY2(unanswered.first().startsWith("[warning]"), qPrintable(unanswered.first()));
}

void TestTavroWebSocket::textRepliesAndHeartbeats_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("isText");
    QTest::addColumn<bool>("keepsAlive");
    // Text that contains ping in small letters counts as a sign of life and is not passed on to
    // the user of the channel.
    QTest::newRow("ping inside text") << QByteArray("server says ping, ok") << true << true;
    // The match is case sensitive: this text is passed on like any other and does not keep the
    // link alive.
    QTest::newRow("PING in capitals") << QByteArray("PING") << true << false;
    // A good frame is passed on with its payload unwrapped, but it does not count as an answer to
    // the heartbeat either.
    QTest::newRow("good binary frame") << encodeStatusFrame("\x08\x64", 2) << false << false;
}

// The peer answers each heartbeat only with the reply; one unanswered beat ends it.
void TestTavroWebSocket::textRepliesAndHeartbeats()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, isText);
    QFETCH(bool, keepsAlive);
    SilentWebSocketServer server;
    connect(&server, &SilentWebSocketServer::binaryReceived, this, [&] {
        if (isText)
            server.sendText(reply);
        else
            server.sendBinary(reply);
    });
    // One unanswered beat is allowed, so the second tick ends the link. The reconnect pause of a
    // minute keeps a second connection out of the counts.
    TestEndpoint endpoint(server.port(), 150, 1, 60000);
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy timeouts(&socket, &TavroSocket::sigHeartTimerout);
    QSignalSpy texts(&socket, &TavroSocket::sigReceivedText);
    QSignalSpy data(&socket, &TavroSocket::sigReceivedData);

    socket.socketConnect();
    if (keepsAlive) {
        // Without the reply the link would have ended after one beat, so four beats on connection
        // 1 prove that the text kept it alive.
        QTRY_VERIFY_WITH_TIMEOUT(server.binaryMessages(1).size() >= 4, 20000);
        QCOMPARE(timeouts.count(), 0);
        QCOMPARE(texts.count(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, 20000);
    // One beat was sent; the next tick gave up instead of sending another.
    QCOMPARE(server.binaryMessages(1).size(), 1);
    if (isText) {
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.at(0).at(0).toString(), QString::fromUtf8(reply));
    } else {
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("\x08\x64", 2));
    }
}

void TestTavroWebSocket::onlyGoodFramesArePassedOn()
{
    EchoingServer server;
    // A minute between heartbeats keeps them, and any timeout, out of this test.
    TestEndpoint endpoint(server.port(), 60000, 3, 60000);
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy data(&socket, &TavroSocket::sigReceivedData);
    socket.socketConnect();
    // Both ends have to be ready: the peer needs its client pointer to send, and the channel must
    // have finished the handshake.
    QTRY_VERIFY_WITH_TIMEOUT(server.m_client && socket.isConnected(), 10000);

    const QByteArray good = encodeStatusFrame("hello", 5);
    QByteArray huge = good;
    // Overwrites the four bytes from offset 2 with FF and leaves the rest of the good frame as it
    // is.
    huge.replace(2, 4, QByteArray::fromHex("FFFFFFFF"));
    for (const QByteArray &bad : {QByteArray::fromHex("00EF00"), good.left(good.size() - 1), huge})
        server.m_client->sendBinaryMessage(bad);
    // Messages arrive in order, so when this one has been passed on the three bad ones have
    // already been handled and dropped. The extra bytes after the frame must not show up in the
    // data.
    server.m_client->sendBinaryMessage(good + "tail");
    QTRY_COMPARE_WITH_TIMEOUT(data.count(), 1, 10000);
    QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("hello"));
    QVERIFY(socket.isConnected());
}

void TestTavroWebSocket::requestedCloseStaysClosed_data()
{
    QTest::addColumn<bool>("peerDropsFirst");
    QTest::newRow("while connected") << false;
    QTest::newRow("while a reconnect is pending") << true;
}

void TestTavroWebSocket::requestedCloseStaysClosed()
{
    QFETCH(bool, peerDropsFirst);
    SilentWebSocketServer server;
    const int reconnectMs = 100;
    TestEndpoint endpoint(server.port(), 60000, 3, reconnectMs);
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);
    QSignalSpy disconnected(&socket, &TavroSocket::sigDisConnected);
    QSignalSpy reconnecting(&socket, &TavroSocket::sigReConnecting);
    socket.socketConnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);

    if (peerDropsFirst) {
        // The drop arms a reconnect in 100 ms, and the close requested below has to cancel it.
        server.dropClient();
        QTRY_VERIFY_WITH_TIMEOUT(!socket.isConnected(), 10000);
    }
    socket.socketDisConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!socket.isConnected(), 10000);
    // Four times the reconnect pause: a reconnect that was still armed would have reached the
    // server by now.
    QTest::qWait(reconnectMs * 4);

    QCOMPARE(socket.state(), TavroSocket::Disconnected);
    QCOMPARE(server.connectionCount(), 1);
    // A close that was asked for raises neither signal. In the second row this also shows that the
    // drop alone does not yet announce a reconnect.
    QCOMPARE(disconnected.count(), 0);
    QCOMPARE(reconnecting.count(), 0);
}

void TestTavroWebSocket::reconnectsUntilThePeerIsBack()
{
    SilentWebSocketServer server;
    TestEndpoint endpoint(server.port(), 60000, 3, 50);
    CountingWebSocket socket(&endpoint, true, true);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);
    socket.socketConnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);

    // The peer goes away twice, each time for several attempts. Each time its
    // refusal is one warning in the log, and nothing reaches Qt's output.
    const QtMessages messages;
    // The loop value is the total number of connects expected by the end of the round: 2 after the
    // first outage, 3 after the second.
    for (int connections = 2; connections <= 3; ++connections) {
        const QStringList logged = loggedLines([&] {
            const int errorsBefore = socket.errors;
            server.stop();
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), TavroSocket::Reconnecting, 10000);
            // Four more errors mean that several attempts have failed, so a warning per attempt
            // would show up as more than one line.
            QTRY_VERIFY_WITH_TIMEOUT(socket.errors >= errorsBefore + 4, 20000);
            QVERIFY(server.resume());
            QTRY_COMPARE_WITH_TIMEOUT(connected.count(), connections, 20000);
        });
        QCOMPARE(socket.state(), TavroSocket::Connected);
        const QStringList refused = logged.filter("Connection refused");
        QVERIFY2(refused.size() == 1, qPrintable(logged.join('\n')));
        QVERIFY2(refused.first().startsWith("[warning]"), qPrintable(refused.first()));
        // The return is logged once per outage too, as information rather than as a warning.
        QCOMPARE(logged.filter("[info]<TavroWebSocket::onConnected> #status channel connected to ws://").size(), 1);
    }
    QVERIFY2(messages.all().isEmpty(), qPrintable(messages.all().join('\n')));
}

void TestTavroWebSocket::refusingPeerIsTriedAgainOnItsPace()
{
    SilentWebSocketServer server;
    server.setAnswersPings(true);
    const int reconnectMs = 150;
    TestEndpoint endpoint(server.port(), 60000, 3, reconnectMs);
    TimedWebSocket socket(&endpoint);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);
    socket.socketConnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);

    // Nothing listens on the port now: every attempt is refused at once.
    server.stop();
    // Six openings are the first one, which connected, and at least five tries against the closed
    // port.
    QTRY_VERIFY_WITH_TIMEOUT(socket.openedAtMs.size() >= 6, 20000);
    QCOMPARE(socket.state(), TavroSocket::Reconnecting);
    // Each attempt waits its pause after the one before failed; timers may
    // fire a little early, never much.
    for (int attempt = 1; attempt < socket.openedAtMs.size(); ++attempt) {
        // Measured from the loss before it, not from the opening before it: attempt 3 is compared
        // with loss 2. The bound is 135 ms for a pause of 150.
        const qint64 pauseMs = socket.openedAtMs.at(attempt) - socket.lostAtMs.at(attempt - 1);
        QVERIFY2(pauseMs >= reconnectMs * 9 / 10,
                 qPrintable(QStringLiteral("attempt %1: %2 ms").arg(attempt).arg(pauseMs)));
    }
}

void TestTavroWebSocket::oversizedFrameEndsTheLinkAndReconnects()
{
    SilentWebSocketServer server;
    TestEndpoint endpoint(server.port(), 60000, 3, 100);
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);
    socket.socketConnect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);

    constexpr qint64 kStreamBytes = 64 * 1024 * 1024;
    // The header announces 1536 MiB, while the server streams 64 MiB at most. A channel that
    // waited for the whole payload would not drop the link, and the second connection would not
    // come.
    server.sendOversizedFrame(quint64(1536) * 1024 * 1024, kStreamBytes);
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 20000);
    // The link ended on the frame's header, long before its payload was in.
    QVERIFY2(server.streamedBytes() < kStreamBytes, qPrintable(QString::number(server.streamedBytes())));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
}

void TestTavroWebSocket::firstConnectionFailureArmsNoReconnect_data()
{
    QTest::addColumn<bool>("listens");
    QTest::addColumn<QString>("cause");
    QTest::newRow("refused") << false << "Connection refused";
    // Held as a stopped server is: it takes the connection, answers nothing.
    QTest::newRow("opening unanswered") << true << "nothing answered the opening within 200 ms";
}

void TestTavroWebSocket::firstConnectionFailureArmsNoReconnect()
{
    QFETCH(bool, listens);
    QFETCH(QString, cause);
    SilentWebSocketServer server;
    server.hold();
    // The port is read from the server after this stop, so it must still report the port it had;
    // nothing listens there any more and the attempt is refused.
    if (!listens)
        server.stop();
    TestEndpoint endpoint(server.port(), 60000, 3, 50);
    // The expected log text in the second row names these 200 ms, so the two must be changed
    // together.
    endpoint.setOpeningTimeoutMs(200);
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy reconnecting(&socket, &TavroSocket::sigReConnecting);
    QSignalSpy disconnected(&socket, &TavroSocket::sigDisConnected);
    const QStringList logged = loggedLines([&] {
        socket.socketConnect();
        // Here sigDisConnected is raised, unlike after the loss of a link that had once been up:
        // no reconnect follows a first attempt that fails.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
        // Six times the reconnect pause of 50 ms, enough for a wrongly armed reconnect to show in
        // the counts below.
        QTest::qWait(300);
    });
    QCOMPARE(reconnecting.count(), 0);
    QCOMPARE(socket.state(), TavroSocket::Disconnected);
    QCOMPARE(server.connectionCount(), listens ? 1 : 0);
    const QStringList noted = logged.filter(cause);
    QVERIFY2(noted.size() == 1, qPrintable(logged.join('\n')));
    QVERIFY2(noted.first().endsWith("; it stays closed"), qPrintable(noted.first()));
}

void TestTavroWebSocket::tlsCertificateIsChecked_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted") << true;
    // The attempt fails like any other connection error; nothing goes through.
    QTest::newRow("untrusted") << false;
}

void TestTavroWebSocket::tlsCertificateIsChecked()
{
    QFETCH(bool, trusted);
    const TlsCredentials credentials = TlsCredentials::make();
    QVERIFY(!credentials.certificate.isNull());
    QWebSocketServer server(QString(), QWebSocketServer::SecureMode);
    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    // The certificate and the private key have to come from the same pair, or the server cannot
    // complete a TLS handshake.
    serverTls.setLocalCertificate(credentials.certificate);
    serverTls.setPrivateKey(credentials.key);
    server.setSslConfiguration(serverTls);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSignalSpy accepted(&server, &QWebSocketServer::newConnection);
    // Stays null in the untrusted row. It is declared before the channel and so outlives it, which
    // keeps the certificate trusted for the whole connection.
    std::unique_ptr<TrustedCertificate> trust;
    if (trusted)
        trust = std::make_unique<TrustedCertificate>(credentials.certificate);

    TestEndpoint endpoint(server.serverPort(), 60000, 3, 60000, "wss");
    TavroWebSocket socket(&endpoint, true, true);
    QSignalSpy connected(&socket, &TavroSocket::sigConnected);
    QSignalSpy disconnected(&socket, &TavroSocket::sigDisConnected);
    socket.socketConnect();
    if (trusted) {
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QCOMPARE(accepted.count(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
        // Leaves time for a late connection on either side before both counts are checked for
        // zero.
        QTest::qWait(200);
        QCOMPARE(connected.count(), 0);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(socket.state(), TavroSocket::Disconnected);
    }
}

void TestTavroWebSocket::endpointAddressFromSettings_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    const QString fallback; // no address at all: nothing is built in
    QTest::newRow("nothing set") << QString() << QString() << fallback;
    // Without a scheme the address becomes wss, and the path /chat is added to host and port.
    QTest::newRow("host and port") << QString() << "status.test:8443"
                                   << "wss://status.test:8443/chat";
    QTest::newRow("plain ws asked for") << "ws"
                                        << "127.0.0.1:9000"
                                        << "ws://127.0.0.1:9000/chat";
    // Just ws itself switches encryption off; http is not taken over and gives wss.
    QTest::newRow("other scheme stays secure") << "http"
                                               << "status.test"
                                               << "wss://status.test/chat";
    // The host setting may hold a host and a port. A path, a query or a user name in it gives an
    // empty address instead of a partly used one.
    QTest::newRow("path in host") << "wss"
                                  << "status.test/other?x=1" << fallback;
    QTest::newRow("user in host") << "wss"
                                  << "me@status.test" << fallback;
}

void TestTavroWebSocket::endpointAddressFromSettings()
{
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(QString, url);
    // Every row gets its own settings file, so a value written by one row cannot reach the next.
    TestDataHome dataHome;
    // A null string leaves the key out of the settings altogether, which is a different case from
    // an empty value.
    if (!scheme.isNull())
        writeSetting(userSettingsFile(), "WebSocket", "scheme", scheme);
    if (!host.isNull())
        writeSetting(userSettingsFile(), "WebSocket", "host", host);
    // The server object is made after the settings are written, so it sees them whether it reads
    // them on construction or in url().
    QCOMPARE(TavroWebSocketServer().url().toString(), url);
}

// A core application is enough: sockets and timers need an event loop but no display.
QTEST_GUILESS_MAIN(TestTavroWebSocket)
#include "tst_tavrowebsocket.moc"
