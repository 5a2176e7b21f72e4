// The media relay channel over its real websocket link, against a relay on
// 127.0.0.1 that a test can stop as a hung server is stopped (its socket
// stays open, nothing answers): a relay silent past the limit costs the link,
// which comes back on its own once the relay answers again; one that stalls
// for less than the limit now and then, or only sends frames, keeps it. A
// relay stopped long enough to take no more connections leaves each opening
// waiting: it is given up without a byte written to it.
#include "mediarelaychannel.h"
#include "qtmessages.h"
#include "silentwebsocketserver.h"
#include "stoppedlistener.h"
#include "websocketmediatransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <mutex>

namespace {

constexpr int kBeatMs = 200;
constexpr int kSilenceLimitMs = 1000;

// The engine's events, as lines; raised on the channel's thread.
class EventLog : public RtcEngineEventHandler
{
public:
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool waitFor(const QString &line) const
    {
        return QTest::qWaitFor([&] { return lines().contains(line); }, 20000);
    }

    void onJoinChannelSuccess(const char *, uint32_t, int) override { add("joined"); }
    void onRejoinChannelSuccess(const char *, uint32_t, int) override { add("rejoined"); }
    void onConnectionInterrupted() override { add("interrupted"); }
    void onConnectionLost() override { add("lost"); }
    void onConnectionStateChanged(int state, int reason) override
    {
        add(QStringLiteral("state %1 %2").arg(state).arg(reason));
    }
    void onRtcStats(const RtcStats &) override { add("stats"); }

private:
    void add(const QString &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << line;
    }

    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A media relay on a silent peer: it answers joins, and pings unless told
// not to.
class Relay : public QObject
{
public:
    explicit Relay(bool pongs)
        : m_pongs(pongs)
    {
        connect(&server, &SilentWebSocketServer::textReceived, this, [this](const QByteArray &utf8) {
            const QJsonObject op = QJsonDocument::fromJson(utf8).object();
            const QString name = op.value("op").toString();
            if (name == "join") {
                say({{"op", "joined"}, {"channel", op.value("channel")}, {"uid", op.value("uid")}});
            } else if (name == "ping") {
                ++pings;
                if (m_pongs)
                    say({{"op", "pong"}, {"t", op.value("t")}, {"dropped", 0}});
            }
        });
    }

    void say(const QJsonObject &object) { server.sendText(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
    // One block of a member's sound, as the relay forwards it.
    void forwardSound()
    {
        QByteArray frame(int(mediarelay::kHeaderBytes + mediarelay::kAudioBytes), '\0');
        mediarelay::writeHeader({9, 0, 0, 1}, reinterpret_cast<uint8_t *>(frame.data()));
        server.sendBinary(frame);
    }

    SilentWebSocketServer server;
    int pings = 0;

private:
    const bool m_pongs;
};

// The channel as the engine makes it, on the real link, with short intervals.
struct Channel
{
    explicit Channel(quint16 port)
    {
        MediaRelayChannel::Options options;
        options.url = QStringLiteral("ws://127.0.0.1:%1/media").arg(port).toStdString();
        options.transportFactory = WebSocketMediaTransport::factory();
        options.pingIntervalMs = kBeatMs;
        options.silenceLimitMs = kSilenceLimitMs;
        options.reconnectFirstDelayMs = 50;
        options.reconnectMaxDelayMs = 200;
        MediaRelayChannel::Callbacks callbacks;
        callbacks.raise = [this](std::function<void(RtcEngineEventHandler &)> event) {
            event(log);
        };
        callbacks.log = [this](bool, const std::string &text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_logged << QString::fromStdString(text);
        };
        channel = std::make_unique<MediaRelayChannel>(options, callbacks);
    }

    // What the channel logged that contains the text.
    QStringList logged(const QString &text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logged.filter(text);
    }

    EventLog log;
    std::unique_ptr<MediaRelayChannel> channel;

private:
    mutable std::mutex m_mutex;
    QStringList m_logged;
};

} // namespace

class TestMediaRelayLink : public QObject
{
    Q_OBJECT
private slots:
    void stoppedRelayCostsTheLinkUntilItAnswers();
    void relayAliveButSlowKeepsTheLink_data();
    void relayAliveButSlowKeepsTheLink();
    void openingsThatNeverConnectAreGivenUpUnwritten();
};

void TestMediaRelayLink::stoppedRelayCostsTheLinkUntilItAnswers()
{
    Relay relay(true);
    Channel link(relay.server.port());
    QCOMPARE(link.channel->join("tok", "R1", 7), int(RtcOk));
    QVERIFY(link.log.waitFor("joined"));
    QVERIFY(link.log.waitFor("stats")); // the relay answers pings

    relay.server.hold();
    QVERIFY(link.log.waitFor("interrupted"));
    QVERIFY(link.log.waitFor(QStringLiteral("state %1 %2").arg(RtcConnectionReconnecting).arg(RtcReasonInterrupted)));
    QVERIFY(!link.channel->isInChannel());
    // The relay takes new links but answers none: each opening is given up
    // on the same limit and tried again.
    QTRY_VERIFY_WITH_TIMEOUT(relay.server.connectionCount() >= 4, 20000);
    QVERIFY(!link.log.lines().contains("rejoined"));

    relay.server.release();
    QVERIFY(link.log.waitFor("rejoined"));
    QVERIFY(link.channel->isInChannel());
    const QStringList lines = link.log.lines();
    QCOMPARE(lines.count("interrupted"), 1);
    QVERIFY(lines.contains(QStringLiteral("state %1 %2").arg(RtcConnectionConnected).arg(RtcReasonJoinSuccess)));
}

void TestMediaRelayLink::relayAliveButSlowKeepsTheLink_data()
{
    QTest::addColumn<int>("stallMs"); // 0: none
    QTest::addColumn<bool>("pongs");
    QTest::addColumn<bool>("forwardsSound");
    // A busy relay, held up again and again for two and a half beats, each
    // time answering everything once it runs: late answers, no long silence.
    QTest::newRow("stalls shorter than the limit") << kBeatMs * 5 / 2 << true << false;
    QTest::newRow("sound and no pong") << 0 << false << true;
}

void TestMediaRelayLink::relayAliveButSlowKeepsTheLink()
{
    QFETCH(int, stallMs);
    QFETCH(bool, pongs);
    QFETCH(bool, forwardsSound);
    Relay relay(pongs);
    QTimer sound;
    connect(&sound, &QTimer::timeout, &relay, &Relay::forwardSound);
    QTimer stalls;
    connect(&stalls, &QTimer::timeout, &relay, [&relay] {
        relay.server.release();
        relay.server.hold();
    });
    Channel link(relay.server.port());
    QCOMPARE(link.channel->join("tok", "R1", 7), int(RtcOk));
    QVERIFY(link.log.waitFor("joined"));
    if (forwardsSound)
        sound.start(kBeatMs);
    if (stallMs > 0) {
        relay.server.hold();
        stalls.start(stallMs);
    }

    // Watched for four limits' worth of the channel's own beats, however
    // long the machine takes for them.
    QTRY_VERIFY_WITH_TIMEOUT(relay.pings >= 4 * kSilenceLimitMs / kBeatMs, 60000);
    QVERIFY2(!link.log.lines().contains("interrupted"), qPrintable(link.log.lines().join(", ")));
    QCOMPARE(relay.server.connectionCount(), 1);
    QVERIFY(link.channel->isInChannel());
}

void TestMediaRelayLink::openingsThatNeverConnectAreGivenUpUnwritten()
{
    StoppedListener stopped;
    QVERIFY(stopped.port() != 0);
    const QtMessages messages;
    {
        Channel link(stopped.port());
        QCOMPARE(link.channel->join("tok", "R1", 7), int(RtcOk));
        // Each opening is given up on the silence limit and made again.
        QTRY_VERIFY_WITH_TIMEOUT(link.logged("media link lost: nothing heard from the relay").size() >= 2, 20000);
        QVERIFY(!link.log.lines().contains("joined"));
    }
    // Leaving the channel gives up the last one too. A socket still in its
    // opening takes nothing: anything written to it is said as a warning.
    QVERIFY2(messages.all().isEmpty(), qPrintable(messages.all().join('\n')));
}

QTEST_GUILESS_MAIN(TestMediaRelayLink)
#include "tst_mediarelaylink.moc"
