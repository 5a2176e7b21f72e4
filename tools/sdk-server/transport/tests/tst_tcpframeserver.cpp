/*
 * Checks a TCP frame server from both ends: raw clients write bytes to its port, and a recording
 * sink keeps the sessions, frames and closings the server reports. Most tests first get a frame or
 * an opening through, because the sink's record is where they find the session object to send on
 * or close. The server works on a thread of its own, so tests wait for a count on the sink before
 * they read its record, and stop the server where the number of closings has to be final. Tests
 * that need other settings or another gate build their own sink and server.
 */
#include "fakesocketowners.h"
#include "ownusergate.h"
#include "peergate.h"
#include "rawtcpclient.h"
#include "recordingsink.h"
#include "signal/signalframe.h"
#include "tcpframeserver.h"
#include "tcpframesession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace sdkservertest;
using sdkserver::TcpFrameServer;

namespace {

// The limit is inclusive: a body of exactly this size must pass both ways, and one byte more must
// be refused. The cases below are built from both sides of it.
constexpr int maxBody = zorvi::SignalFrame::maxBodySize;

struct Sent
{
    uint8_t type;
    std::string body;
};

// The bodies run from empty (a header that is a whole frame by itself) to the largest allowed. The
// short frame comes last, so a miscount in the large one before it would show up there.
const std::vector<Sent> &someFrames()
{
    static const std::vector<Sent> frames = {
        {'Q', R"({"uid":"7","rid":"3"})"},        {0xFC, ""}, {'f', std::string(2000, 'c')},
        {'h', std::string(size_t(maxBody), 'r')}, {'S', "x"},
    };
    return frames;
}

class TcpFrameServerTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the bodies can take the port as
    // that of a started server.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    // The session of the only client so far, once it sent a frame.
    std::shared_ptr<sdkserver::FrameSession> sessionOf(RawTcpClient &client, size_t framesBefore = 0)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(client.sendFrame('Q', "{}"));
        // `framesBefore` is how many frames the sink already holds. With one earlier client it is
        // 1, so this waits for two frames, and the last is this client's as long as no other
        // client sends meanwhile.
        EXPECT_TRUE(m_sink.waitForFrames(framesBefore + 1));
        return m_sink.frames().back().session;
    }

    // Declared before the server, so it is destroyed after it: the server reports to this sink
    // until it has gone.
    RecordingSink m_sink;
    TcpFrameServer m_server {m_sink, ownUserGate()};
};

// Bytes of the frames above written in pieces of this size: frames split
// anywhere (inside the header too) and several frames in one piece.
class TcpChunkingTest : public TcpFrameServerTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(TcpChunkingTest, deliversWholeFramesInOrder)
{
    std::string bytes;
    for (const Sent &frame : someFrames())
        bytes += frameBytes(frame.type, frame.body);
    RawTcpClient client(m_server.port());
    ASSERT_TRUE(client.connected());
    // Writes that begin in the first 256 bytes are followed by a pause. In pieces of one byte that
    // is 256 pauses of 200 microseconds, about 51 ms; pausing through the largest body as well
    // would make the test far slower.
    for (size_t at = 0; at < bytes.size(); at += GetParam()) {
        ASSERT_TRUE(client.write(bytes.substr(at, GetParam())));
        // Pauses make the first frames arrive in as many reads as pieces.
        if (at < 256)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(m_sink.waitForFrames(someFrames().size()));
    const auto frames = m_sink.frames();
    ASSERT_EQ(frames.size(), someFrames().size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, someFrames()[i].type) << i;
        EXPECT_EQ(frames[i].body, someFrames()[i].body) << i;
        EXPECT_EQ(frames[i].session, frames[0].session);
    }
    EXPECT_EQ(m_sink.closedTotal(), 0);
}

// The first frame is a five-byte header and 21 bytes of body, 26 in all. In pieces of 7 the fourth
// covers bytes 21 to 27: the end of that frame and the first two bytes of the next header.
INSTANTIATE_TEST_SUITE_P(Pieces, TcpChunkingTest, ::testing::Values(1, 3, 5, 7, 4096, 1u << 20));

// Lengths the SDK's own reader refuses: the session that sent one ends, the
// server and its other sessions go on.
class TcpBadLengthTest : public TcpFrameServerTest, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(TcpBadLengthTest, closesOnlyThatSession)
{
    RawTcpClient bad(m_server.port());
    RawTcpClient good(m_server.port());
    const auto badSession = sessionOf(bad);
    // The bad client's login is already in the sink, hence the 1.
    const auto goodSession = sessionOf(good, 1);
    ASSERT_NE(badSession, goodSession);

    // The extra bytes give the server something to read past the header. They must not come out as
    // a frame, which the count of two (the logins) checks below.
    ASSERT_TRUE(bad.write(headerBytes('f', GetParam()) + std::string(64, 'z')));
    EXPECT_TRUE(bad.waitForClose());
    ASSERT_TRUE(m_sink.waitForClosed(1));
    EXPECT_EQ(m_sink.closedCount(badSession), 1);
    EXPECT_EQ(m_sink.frames().size(), 2u);

    ASSERT_TRUE(good.sendFrame('f', "still here"));
    ASSERT_TRUE(m_sink.waitForFrames(3));
    EXPECT_EQ(m_sink.frames().back().session, goodSession);
    goodSession->send('f', "answer");
    const auto answer = good.readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "answer");
    EXPECT_EQ(m_sink.closedCount(goodSession), 0);
    EXPECT_FALSE(m_sink.frameAfterClose());
}

// The last two have the top bit set. Read as signed 32-bit numbers they are -2147483648 and -1,
// which a check for too large a length alone would let through.
INSTANTIATE_TEST_SUITE_P(Lengths, TcpBadLengthTest,
                         ::testing::Values(uint32_t(maxBody) + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu));

TEST_F(TcpFrameServerTest, sendsFromOtherThreadsKeepEachThreadsOrder)
{
    RawTcpClient client(m_server.port());
    const auto session = sessionOf(client);
    constexpr int perThread = 400;
    std::vector<std::thread> senders;
    for (char id : {'a', 'b'}) {
        // Both captures are copies: each thread shares ownership of the session and keeps its own
        // letter after the loop variable has moved on.
        senders.emplace_back([session, id] {
            for (int i = 0; i < perThread; ++i)
                session->send('r', std::string(1, id) + std::to_string(i) + std::string(size_t(i * 37 % 3000), '.'));
        });
    }
    std::map<char, int> next;
    // Reading goes on while the threads send, before they are joined, because a session whose
    // client reads nothing is closed once too much is queued.
    for (int received = 0; received < 2 * perThread; ++received) {
        const auto frame = client.readFrame();
        ASSERT_TRUE(frame) << received;
        const char id = frame->body[0];
        // `stoi` stops at the first dot. For i = 100 the body is the letter, "100" and 3700 % 3000
        // = 700 dots, 704 bytes in all, so the index read here also gives the expected size.
        const int index = std::stoi(frame->body.substr(1));
        // The map starts each letter at 0. Frames of the two threads may interleave freely, but
        // each letter's indexes must come without a gap or a repeat.
        EXPECT_EQ(index, next[id]++);
        EXPECT_EQ(frame->body.size(), 1 + std::to_string(index).size() + size_t(index * 37 % 3000));
    }
    for (auto &sender : senders)
        sender.join();
    EXPECT_EQ(next['a'], perThread);
    EXPECT_EQ(next['b'], perThread);
}

TEST_F(TcpFrameServerTest, closeWritesWhatWasQueuedThenEndsOnce)
{
    RawTcpClient client(m_server.port());
    const auto session = sessionOf(client);
    session->send('b', "bye");
    session->close();
    session->close();
    session->send('f', "dropped");
    const auto frame = client.readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, 'b');
    EXPECT_EQ(frame->body, "bye");
    EXPECT_TRUE(client.waitForClose());
    ASSERT_TRUE(m_sink.waitForClosed(1));
    // Stopping ends whatever is still open, so a second report for this session, from the second
    // close or from the stop, would be in the count.
    m_server.stop();
    EXPECT_EQ(m_sink.closedCount(session), 1);
}

// The SDK's TCP client says nothing until the server greeted it.
TEST_F(TcpFrameServerTest, tellsTheSinkOfEachClientBeforeItsFirstFrame)
{
    m_sink.setOpenHook([](const std::shared_ptr<sdkserver::FrameSession> &session) { session->send('R', "hello"); });
    RawTcpClient first(m_server.port());
    RawTcpClient second(m_server.port());
    // Each client reads before it writes, so the greeting can only have been set off by the
    // connection itself, not by a frame.
    for (RawTcpClient *client : {&first, &second}) {
        const auto greeting = client->readFrame();
        ASSERT_TRUE(greeting);
        EXPECT_EQ(greeting->type, 'R');
        EXPECT_EQ(greeting->body, "hello");
        ASSERT_TRUE(client->sendFrame('Q', "{}"));
    }
    ASSERT_TRUE(m_sink.waitForFrames(2));
    const auto opened = m_sink.opened();
    ASSERT_EQ(opened.size(), 2u);
    // Just that they differ is checked, not which session belongs to which client.
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_FALSE(m_sink.frameBeforeOpen());
    m_server.stop();
    EXPECT_EQ(m_sink.closedCount(opened[0]), 1);
    EXPECT_EQ(m_sink.closedCount(opened[1]), 1);
}

TEST_F(TcpFrameServerTest, handsOnNoFrameAfterTheSinkClosedTheSession)
{
    m_sink.setHook([](const RecordingSink::Frame &frame) {
        if (frame.body == "last")
            frame.session->close();
    });
    RawTcpClient client(m_server.port());
    // One write, so that the third frame can already be in the server's hands when the hook closes
    // the session during the second.
    ASSERT_TRUE(client.write(frameBytes('f', "first") + frameBytes('f', "last") + frameBytes('f', "too late")));
    EXPECT_TRUE(client.waitForClose());
    ASSERT_TRUE(m_sink.waitForClosed(1));
    const auto frames = m_sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back().body, "last");
}

TEST_F(TcpFrameServerTest, sendsNoFrameLongerThanTheSdkReads)
{
    RawTcpClient client(m_server.port());
    const auto session = sessionOf(client);
    // The oversized frame is dropped whole and the session lives on: the first frame the client
    // reads is the one of y's, which is exactly at the limit.
    session->send('r', std::string(size_t(maxBody) + 1, 'x'));
    session->send('r', std::string(size_t(maxBody), 'y'));
    const auto frame = client.readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->body, std::string(size_t(maxBody), 'y'));
    EXPECT_EQ(m_sink.closedTotal(), 0);
}

TEST_F(TcpFrameServerTest, clientLeavingAndStopEachEndSessionsOnce)
{
    // Held by pointer so that the client can be destroyed, and its connection with it, in the
    // middle of the test.
    auto leaving = std::make_unique<RawTcpClient>(m_server.port());
    RawTcpClient staying(m_server.port());
    const auto leavingSession = sessionOf(*leaving);
    const auto stayingSession = sessionOf(staying, 1);
    leaving.reset();
    ASSERT_TRUE(m_sink.waitForClosed(1));
    EXPECT_EQ(m_sink.closedCount(leavingSession), 1);

    m_server.stop();
    EXPECT_EQ(m_sink.closedCount(stayingSession), 1);
    EXPECT_TRUE(staying.waitForClose());
    // The test still holds the session after the server ended it. A send on it must be harmless
    // and bring no further closing.
    stayingSession->send('f', "after stop");
    EXPECT_EQ(m_sink.closedTotal(), 2);
    EXPECT_FALSE(m_sink.frameAfterClose());
}

// A client silent past the idle timeout is closed and the sink told, whether
// it never spoke or stopped halfway through a frame; one that keeps talking
// stays.
class TcpSilentClient : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TcpSilentClient, isClosedWhileATalkingOneStays)
{
    RecordingSink sink;
    TcpFrameServer server(sink, ownUserGate());
    // Far longer than a loaded machine may keep the talking client from its
    // next frame, which it sends every 50 ms.
    const std::chrono::milliseconds idle(2000);
    server.setIdleTimeoutMs(int(idle.count()));
    ASSERT_TRUE(server.start());
    RawTcpClient talking(server.port());
    RawTcpClient silent(server.port());
    ASSERT_TRUE(silent.write(GetParam()));
    ASSERT_TRUE(talking.sendFrame(0xFC, ""));
    // The silent client has sent no whole frame in either case, so the first frame in the sink is
    // the talking client's.
    ASSERT_TRUE(sink.waitForFrames(1));
    const auto talkingSession = sink.frames()[0].session;
    // It talks until the silent one is closed, and as long again.
    auto stopAt = std::chrono::steady_clock::now() + 30 * idle;
    bool silentClosed = false;
    // The limit starts at 30 idle periods, 60 seconds, and is cut to one more period of 2 seconds
    // once the silent client is closed. That is about 40 more frames, over a time in which a
    // session not renewed by its frames would have ended.
    while (std::chrono::steady_clock::now() < stopAt) {
        ASSERT_TRUE(talking.sendFrame(0xFC, ""));
        if (!silentClosed && sink.closedTotal() > 0) {
            silentClosed = true;
            stopAt = std::chrono::steady_clock::now() + idle;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(sink.waitForClosed(1));
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_EQ(sink.closedCount(talkingSession), 0);
    EXPECT_EQ(sink.closedTotal(), 1);
}

// The second case stops 2000 bytes into a frame announcing a 50000-byte body, so bytes have
// arrived but no frame is complete.
INSTANTIATE_TEST_SUITE_P(Silences, TcpSilentClient,
                         ::testing::Values(std::string(), frameBytes('f', std::string(50000, 'x')).substr(0, 2000)));

TEST_F(TcpFrameServerTest, clientThatReadsNothingIsClosedPastTheBound)
{
    RawTcpClient client(m_server.port());
    // A small receive buffer makes the unread bytes back up sooner into the server's own queue,
    // which is what the bound is about.
    client.shrinkReceiveBuffer();
    const auto session = sessionOf(client);
    const std::string body(size_t(maxBody), 'v');
    // Far more than the bound plus what the kernel's buffers may take.
    for (int i = 0; i < 4000 && m_sink.closedTotal() == 0; ++i)
        session->send('r', body);
    ASSERT_TRUE(m_sink.waitForClosed(1));
    EXPECT_EQ(m_sink.closedCount(session), 1);
}

// User and system time of all the process's threads together, the server's included. 1 s and
// 250000 µs give 1250 ms.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &time) {
        return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Uses up the process's descriptors but for `spare`, under a lowered limit,
// and gives everything back when it goes.
class DescriptorsUsedUp
{
public:
    explicit DescriptorsUsedUp(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // The soft limit is only ever lowered (1024 becomes 512, 256 stays), which needs no
        // privilege and keeps the number of files opened below small.
        lowered.rlim_cur = std::min<rlim_t>(512, m_saved.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
        // Opens until the limit makes it fail. Descriptors the process held before count against
        // the limit too, so no fixed number would do.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fds.push_back(fd);
        for (int i = 0; i < spare && !m_fds.empty(); ++i) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
    }
    ~DescriptorsUsedUp()
    {
        for (int fd : m_fds)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved {};
    std::vector<int> m_fds;
};

TEST_F(TcpFrameServerTest, waitsRatherThanSpinsWhileOutOfDescriptors)
{
    std::unique_ptr<RawTcpClient> client;
    {
        // One left, for the client's own socket: the server cannot accept it.
        DescriptorsUsedUp usedUp(1);
        // The kernel completes the connection from the listening socket's queue, so the client
        // counts as connected although the server has no descriptor to accept it with.
        client = std::make_unique<RawTcpClient>(m_server.port());
        ASSERT_TRUE(client->connected());
        // Time for the server to run into the failing accept before the first reading is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double before = processCpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // A thread that retried without a pause would use close to the whole 400 ms.
        EXPECT_LT(processCpuMs() - before, 150.0) << "the server's thread spun";
        EXPECT_TRUE(m_sink.opened().empty());
    }
    // The descriptors are free again, but no new client arrives to wake the server: it has to come
    // back to the waiting one by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_sink.opened().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_sink.opened().size(), 1u);
    ASSERT_TRUE(client->sendFrame('Q', "{}"));
    EXPECT_TRUE(m_sink.waitForFrames(1));
}

// A client whose socket is another user's, or nobody's, is closed as soon
// as it is accepted: the sink never hears of it, and the gate was asked.
class TcpRefusedPeer : public ::testing::TestWithParam<std::optional<uid_t>>
{
};

TEST_P(TcpRefusedPeer, isClosedUnheard)
{
    FakeSocketOwners owners(GetParam());
    sdkserver::PeerGate gate(owners, geteuid(), false);
    RecordingSink sink;
    TcpFrameServer server(sink, gate);
    ASSERT_TRUE(server.start());
    RawTcpClient client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(owners.asked(), 1);
    // Once stopped, the server can report nothing late, so an empty record is final.
    server.stop();
    EXPECT_TRUE(sink.opened().empty());
    EXPECT_TRUE(sink.frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Owners, TcpRefusedPeer, ::testing::Values(std::optional<uid_t>(geteuid() + 1), std::nullopt),
                         [](const auto &info) { return info.param ? "anotherUser" : "nobody"; });

// Past the bound of sessions a client is closed at once, not left waiting
// unanswered; once a session ends, a new client is taken again.
TEST(TcpFrameServerBound, refusesClientsPastItAndTakesThemOnceThereIsRoom)
{
    RecordingSink sink;
    TcpFrameServer server(sink, ownUserGate());
    server.setMaxSessions(2);
    ASSERT_TRUE(server.start());
    auto first = std::make_unique<RawTcpClient>(server.port());
    RawTcpClient second(server.port());
    ASSERT_TRUE(first->sendFrame('Q', "1"));
    ASSERT_TRUE(second.sendFrame('Q', "2"));
    // Both sessions must be taken before the third client connects, or that one could get a place.
    ASSERT_TRUE(sink.waitForFrames(2));
    RawTcpClient past(server.port());
    ASSERT_TRUE(past.connected());
    EXPECT_TRUE(past.waitForClose());
    EXPECT_EQ(sink.opened().size(), 2u);

    first.reset();
    // Until the server has noticed the first client leave, its place is still taken and the next
    // client could be refused too.
    ASSERT_TRUE(sink.waitForClosed(1));
    RawTcpClient next(server.port());
    ASSERT_TRUE(next.sendFrame('Q', "3"));
    ASSERT_TRUE(sink.waitForFrames(3));
    // The record keeps ended sessions: the first, the second and the new one. The refused client
    // is not among them.
    EXPECT_EQ(sink.opened().size(), 3u);
}

TEST(TcpFrameServer, startsOnceAndRefusesABusyPort)
{
    RecordingSink sink;
    TcpFrameServer first(sink, ownUserGate());
    ASSERT_TRUE(first.start());
    EXPECT_GT(first.port(), 0);
    EXPECT_FALSE(first.start());
    TcpFrameServer second(sink, ownUserGate());
    EXPECT_FALSE(second.start(first.port()));
    // Above the highest port, 65535. Cut to 16 bits it would become 4464, so it has to be refused
    // before any such conversion.
    EXPECT_FALSE(second.start(70000));
    first.stop();
    EXPECT_TRUE(first.start());
}

} // namespace
