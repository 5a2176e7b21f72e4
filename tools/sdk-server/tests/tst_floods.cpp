// The sdk-server program under what a hostile or broken peer on the same
// machine can send: its resident memory stays bounded, and hosts that logged
// in (and hosts that come new) keep being answered while the flood goes on.
#include "descriptorbudget.h"
#include "heartbeats.h"
#include "kcpframeserver.h"
#include "rawhost.h"
#include "rawudpclient.h"
#include "sdkudpclient.h"
#include "serverchild.h"
#include "tcpframeserver.h"

#include "signal/frameassembler.h"
#include "signal/signalframe.h"
#include "udp/kcp.h"
#include "udp/kcpconnection.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace sdkserver;
using sdkservertest::SdkUdpClient;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: the flood shares the machine with the test and other tests.
constexpr int kAnswerMs = 15000;
constexpr size_t kMiB = 1024 * 1024;
// What the flood may add to the server at most; each flooded session once
// held 200 kB, so the flood took hundreds of MiB.
constexpr size_t kGrowthLimit = 64 * kMiB;

sockaddr_in loopback(int port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// `count` clients connected to the TCP port, polled for what comes; as many
// as could connect.
std::vector<pollfd> connectedClients(int port, size_t count)
{
    std::vector<pollfd> clients;
    const sockaddr_in to = loopback(port);
    for (size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            break;
        }
        clients.push_back({fd, POLLIN, 0});
    }
    return clients;
}

// Tiny KCP segments (window tells), each of a conversation of its own, from
// a number of client sockets, in bursts until it ends: datagrams KCP takes,
// from clients that never log in.
class KcpFlood
{
public:
    KcpFlood(int port, int sockets)
        : m_to(loopback(port))
    {
        for (int i = 0; i < sockets; ++i)
            m_fds.push_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        m_thread = std::thread([this] { run(); });
    }
    ~KcpFlood()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
    }
    size_t sent() const { return m_sent; }

private:
    void run()
    {
        uint32_t conv = 1;
        while (!m_stop) {
            for (int burst = 0; burst < 500; ++burst, ++conv) {
                char segment[24] = {};
                for (int shift = 0; shift < 4; ++shift)
                    segment[shift] = char(conv >> (8 * shift));
                segment[4] = 84; // tells the window
                segment[6] = 32;
                const int fd = m_fds[conv % m_fds.size()];
                if (::sendto(fd, segment, sizeof segment, 0, reinterpret_cast<const sockaddr *>(&m_to), sizeof m_to)
                    == ssize_t(sizeof segment))
                    ++m_sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const sockaddr_in m_to;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop {false};
    std::atomic<size_t> m_sent {0};
    std::thread m_thread;
};

// KCP conversations of one client socket, each with an id of its own, as
// the SDK's client speaks them; moved by the test's own turns.
class OneSocketConversations
{
public:
    OneSocketConversations(int port, int count)
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        const sockaddr_in to = loopback(port);
        ::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        for (int i = 0; i < count; ++i) {
            auto conversation = std::make_unique<Conversation>();
            conversation->kcp = zorvi::kcpCreate(uint32_t(0x5E550000 + i), &m_fd);
            conversation->kcp->output = [](const char *datagram, int length, zorvi::KcpControl *, void *fd) {
                return int(::send(*static_cast<int *>(fd), datagram, size_t(length), 0));
            };
            zorvi::kcpNoDelay(*conversation->kcp, 1, 10, 2, 1);
            zorvi::kcpWndSize(*conversation->kcp, 1000, 1000);
            zorvi::kcpSetMtu(*conversation->kcp, 1200);
            m_conversations.push_back(std::move(conversation));
        }
    }
    ~OneSocketConversations() { ::close(m_fd); }

    void sendFrame(size_t conversation, uint8_t type, const std::string &body)
    {
        const std::string frame = zorvi::SignalFrame::build(type, body);
        zorvi::kcpSend(*m_conversations[conversation]->kcp, frame.data(), int(frame.size()));
    }
    // Takes what came, moves every clock and reads the frames out.
    void pump()
    {
        char datagram[zorvi::KcpConnection::datagramSize];
        for (ssize_t got; (got = ::recv(m_fd, datagram, sizeof datagram, 0)) > 0;) {
            for (auto &conversation : m_conversations)
                zorvi::kcpInput(*conversation->kcp, datagram, long(got)); // refused unless its own
        }
        const uint32_t now = zorvi::KcpConnection::currentMs();
        for (auto &conversation : m_conversations) {
            zorvi::kcpUpdate(*conversation->kcp, now);
            char message[zorvi::KcpConnection::maxMessageSize];
            for (int size; (size = zorvi::kcpRecv(*conversation->kcp, message, sizeof message)) > 0;)
                conversation->assembler.feed(message, size_t(size), [&](const char *frame, int) {
                    conversation->types.push_back(uint8_t(frame[0]));
                });
        }
    }
    // How many conversations have been sent a frame of this type.
    size_t answered(uint8_t type) const
    {
        return size_t(std::count_if(m_conversations.begin(), m_conversations.end(), [type](const auto &c) {
            return std::find(c->types.begin(), c->types.end(), type) != c->types.end();
        }));
    }

private:
    struct Conversation
    {
        std::unique_ptr<zorvi::KcpControl> kcp;
        zorvi::FrameAssembler assembler;
        std::vector<uint8_t> types;
    };

    int m_fd;
    std::vector<std::unique_ptr<Conversation>> m_conversations;
};

// The time until the client's `count`th frame came, the last of which must
// be of `type`; nothing when it did not come in time.
std::optional<Clock::duration> answeredWithin(const SdkUdpClient &client, size_t count, uint8_t type)
{
    const auto start = Clock::now();
    if (!client.waitForFrames(count, kAnswerMs) || client.frames()[count - 1].type != type)
        return std::nullopt;
    return Clock::now() - start;
}

long long ms(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Flooding sockets: one (as the fault was found), and many, each under the
// per-address bound, together past the bound of sessions waiting to log in.
class KcpFloodTest : public ::testing::TestWithParam<int>
{
};

TEST_P(KcpFloodTest, HostsAreAnsweredAndMemoryStaysBounded)
{
    ServerChild server;
    ASSERT_TRUE(server.start());
    SdkUdpClient host(server.ports().udp);
    ASSERT_TRUE(host.sendFrame(zorvi::MsgLogin, R"({"client_id":"1700000000000000000"})"));
    ASSERT_TRUE(answeredWithin(host, 1, zorvi::MsgSessionAck));
    const size_t before = server.residentBytes();
    ASSERT_GT(before, 0u);

    KcpFlood flood(server.ports().udp, GetParam());
    size_t peak = before;
    while (flood.sent() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peak = std::max(peak, server.residentBytes());

    ASSERT_TRUE(host.sendFrame(zorvi::MsgHeartbeat, ""));
    const auto heartbeat = answeredWithin(host, 2, zorvi::MsgKeepAck);
    EXPECT_TRUE(heartbeat) << "the logged-in host went unanswered";
    SdkUdpClient newcomer(server.ports().udp);
    ASSERT_TRUE(newcomer.sendFrame(zorvi::MsgLogin, R"({"client_id":"1700000000000000100"})"));
    const auto login = answeredWithin(newcomer, 1, zorvi::MsgSessionAck);
    EXPECT_TRUE(login) << "a new host was locked out";
    peak = std::max(peak, server.residentBytes());

    std::printf("kcp flood from %d socket(s), %zu datagrams: resident %zu -> %zu KiB, heartbeat answered in %lld ms, "
                "new host in %lld ms\n",
                GetParam(), flood.sent(), before / 1024, peak / 1024, heartbeat ? ms(*heartbeat) : -1,
                login ? ms(*login) : -1);
    EXPECT_LT(peak - before, kGrowthLimit);
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sockets, KcpFloodTest, ::testing::Values(1, 200));

// Logged-in sessions are never made room for, so one client socket holds
// only its share: past the bound its logins are turned away (logged), and a
// host on a socket of its own still gets in.
TEST(KcpSessionsPerAddressTest, OneSocketLogsInOnlyItsShare)
{
    ServerChild server;
    ASSERT_TRUE(server.start({}, ChildProcess::Errors::Capture));
    constexpr size_t bound = KcpFrameServer::maxSessionsPerAddress;
    constexpr size_t conversations = 6; // more than the bound
    OneSocketConversations socket(server.ports().udp, int(conversations));
    for (size_t i = 0; i < conversations; ++i)
        socket.sendFrame(i, zorvi::MsgLogin, R"({"client_id":"17000000000000003)" + std::to_string(i) + R"("})");
    const auto start = Clock::now();
    bool refused = false;
    while ((!refused || socket.answered(zorvi::MsgSessionAck) < std::min(bound, conversations))
           && Clock::now() - start < std::chrono::milliseconds(kAnswerMs)) {
        socket.pump();
        refused = refused || server.waitForLog(".* sessions from this address open.*", 10);
    }
    EXPECT_TRUE(refused) << "no login from the socket was turned away";
    EXPECT_EQ(socket.answered(zorvi::MsgSessionAck), bound);

    SdkUdpClient host(server.ports().udp);
    ASSERT_TRUE(host.sendFrame(zorvi::MsgLogin, R"({"client_id":"1700000000000000400"})"));
    EXPECT_TRUE(answeredWithin(host, 1, zorvi::MsgSessionAck)) << "a host on its own socket was locked out";
    EXPECT_EQ(server.stop(), 0);
}

// TCP clients that announce a large frame, send a little of it and fall
// silent: what each holds stays small, a logged-in host is answered, and
// every one of them is dropped once silent for three heartbeat periods.
TEST(TcpFloodTest, SilentClientsHoldLittleAndAreDropped)
{
    ServerChild server;
    ASSERT_TRUE(server.start());
    RawHost host;
    ASSERT_TRUE(host.connect(server.ports().http, server.ports().tcp));
    const size_t before = server.residentBytes();
    // Setting the flood up can take longer than the host may stay silent:
    // on a busy machine, a connect that finds the server's accept queue full
    // waits a second or more for its next try.
    Heartbeats heartbeats(host.frames());

    const std::string header = zorvi::SignalFrame::build('f', std::string(90000, 'x')).substr(0, 1000);
    std::vector<pollfd> clients;
    for (int i = 0; i < 900; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = loopback(server.ports().tcp);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL), ssize_t(header.size()));
        clients.push_back({fd, POLLIN, 0});
    }
    const size_t heartbeatsSent = heartbeats.stop();
    ASSERT_TRUE(host.frames().send(zorvi::MsgHeartbeat, ""));
    bool answered = false;
    host.frames().waitFor(zorvi::MsgKeepAck, heartbeatsSent, kAnswerMs, &answered);
    EXPECT_TRUE(answered) << "the logged-in host went unanswered";
    const size_t during = server.residentBytes();

    // Each is greeted, then hears nothing more until the server hangs up.
    const auto start = Clock::now();
    size_t dropped = 0;
    while (dropped < clients.size() && Clock::now() - start < std::chrono::seconds(60)) {
        if (::poll(clients.data(), clients.size(), 1000) <= 0)
            continue;
        for (pollfd &client : clients) {
            char buffer[4096];
            if (client.fd >= 0 && (client.revents & (POLLIN | POLLHUP))
                && ::recv(client.fd, buffer, sizeof buffer, 0) <= 0) {
                ::close(client.fd);
                client.fd = -1;
                ++dropped;
            }
        }
    }
    for (const pollfd &client : clients)
        if (client.fd >= 0)
            ::close(client.fd);
    std::printf("tcp flood of %zu silent clients: resident %zu -> %zu KiB, %zu dropped after %lld ms\n", clients.size(),
                before / 1024, during / 1024, dropped, ms(Clock::now() - start));
    EXPECT_EQ(dropped, clients.size());
    EXPECT_LT(during - before, kGrowthLimit);
}

// Clients that connect and hold their connection without logging in, more
// than a server with few descriptors (a soft limit of 64, which it raises to
// its hard limit of 256) may hold: those past its bound are refused at once,
// with a log line, rather than left unanswered for want of a descriptor; its
// HTTP API still answers; and once the holders are closed for not logging
// in, a host gets in and publishes.
TEST(TcpHoldersTest, PastTheBoundAreRefusedAndAHostStillGetsIn)
{
    constexpr size_t hardLimit = 256;
    constexpr size_t bound = hardLimit - kReservedDescriptors;
    constexpr size_t holders = bound + 72;
    ServerChild server;
    ASSERT_TRUE(server.start({}, ChildProcess::Errors::Capture, "64:" + std::to_string(hardLimit)));

    std::vector<pollfd> clients = connectedClients(server.ports().tcp, holders);
    ASSERT_EQ(clients.size(), holders);
    // Each is greeted or closed; none is left waiting.
    size_t greeted = 0;
    size_t refused = 0;
    const auto start = Clock::now();
    while (greeted + refused < clients.size() && Clock::now() - start < std::chrono::milliseconds(kAnswerMs)) {
        if (::poll(clients.data(), clients.size(), 1000) <= 0)
            continue;
        for (pollfd &client : clients) {
            if (!(client.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ++(::recv(client.fd, buffer, sizeof buffer, 0) > 0 ? greeted : refused);
            client.events = 0;
            client.revents = 0;
        }
    }
    EXPECT_EQ(greeted, bound);
    EXPECT_EQ(refused, holders - bound);
    EXPECT_TRUE(server.waitForLog(".*refused, " + std::to_string(bound) + " sessions open.*", kAnswerMs));
    httplib::Client http("127.0.0.1", server.ports().http);
    http.set_read_timeout(kAnswerMs / 1000, 0);
    const auto probe = http.Get("/assist/ok.do");
    EXPECT_TRUE(probe && probe->status == 200) << "the HTTP API went unanswered";

    std::unique_ptr<RawHost> host;
    const auto retried = Clock::now();
    for (;;) {
        host = std::make_unique<RawHost>();
        if (host->connect(server.ports().http, server.ports().tcp) || Clock::now() - retried > std::chrono::seconds(60))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(host->session().session_id.empty()) << "no host got in after the holders";
    Heartbeats heartbeats(host->frames());
    ASSERT_EQ(host->enter("lesson", "teacher"), 0);
    const std::vector<uint32_t> ids = host->mediaIds(2);
    ASSERT_EQ(ids.size(), 2u);
    sdkservertest::RawUdpClient publisher(server.ports().media);
    ASSERT_TRUE(publisher.send(host->mediaHello(MediaRole::Publish, ids[0], ids[1])));
    EXPECT_TRUE(publisher.receive(kAnswerMs)) << "the host's publication went unanswered";
    heartbeats.stop();
    for (const pollfd &client : clients)
        ::close(client.fd);
    EXPECT_EQ(server.stop(), 0);
}

// Connections of the server's own user that hold their place without a
// request, more than a server with few descriptors serves at once: those past
// its bound are answered 503 and closed at once, with a log line, rather than
// queued; the others get 408 once their time for a request is up; then a
// request is answered again.
TEST(HttpHoldersTest, PastTheBoundAreRefusedAtOnce)
{
    constexpr size_t hardLimit = 256;
    const size_t bound = descriptorBudget(hardLimit, TcpFrameServer::defaultMaxSessions).httpConnections;
    const size_t holders = bound + 16;
    ServerChild server;
    ASSERT_TRUE(server.start({}, ChildProcess::Errors::Capture, "64:" + std::to_string(hardLimit)));

    std::vector<pollfd> clients = connectedClients(server.ports().http, holders);
    ASSERT_EQ(clients.size(), holders);
    // The status each was answered with, in the order the answers came.
    std::vector<std::string> statuses;
    std::vector<std::string> answers(clients.size());
    const auto start = Clock::now();
    while (statuses.size() < clients.size() && Clock::now() - start < std::chrono::milliseconds(kAnswerMs)) {
        if (::poll(clients.data(), clients.size(), 1000) <= 0)
            continue;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!(clients[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(clients[i].fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                answers[i].append(buffer, size_t(got));
                continue;
            }
            statuses.push_back(answers[i].substr(0, 12));
            clients[i].events = 0;
        }
    }
    for (const pollfd &client : clients)
        ::close(client.fd);
    ASSERT_EQ(statuses.size(), holders) << "connections left waiting";
    const std::vector<std::string> refusedFirst(statuses.begin(), statuses.begin() + (holders - bound));
    EXPECT_EQ(refusedFirst, std::vector<std::string>(holders - bound, "HTTP/1.1 503"));
    EXPECT_EQ(std::vector<std::string>(statuses.begin() + (holders - bound), statuses.end()),
              std::vector<std::string>(bound, "HTTP/1.1 408"));
    EXPECT_TRUE(server.waitForLog(".*http .*: refused, " + std::to_string(bound) + " connections open.*", kAnswerMs));

    httplib::Client http("127.0.0.1", server.ports().http);
    http.set_read_timeout(kAnswerMs / 1000, 0);
    const auto probe = http.Get("/assist/ok.do");
    EXPECT_TRUE(probe && probe->status == 200) << "the HTTP API went unanswered";
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
