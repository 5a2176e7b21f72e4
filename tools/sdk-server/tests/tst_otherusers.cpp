// The sdk-server program beside a program of another user of the machine:
// whatever way that program comes in, it is refused with a log line, while a
// host of the server's own user logs in and publishes; an option lets other
// users in. Connections of that program that never say a word keep no
// request of the own user waiting.
#include "heartbeats.h"
#include "loopbacksocket.h"
#include "otherusersockets.h"
#include "rawhost.h"
#include "rawudpclient.h"
#include "serverchild.h"

#include "sdkconfig.h"
#include "signal/signalframe.h"
#include "udp/kcp.h"
#include "udp/kcpconnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>

using namespace sdkserver;
using sdkservertest::RawUdpClient;

namespace {

constexpr int kAnswerMs = 20000;
// Many times the workers an HTTP library gives a server (8 on most machines),
// each of which a silent connection could hold for its read limit.
constexpr size_t kSilentStrangers = 128;

enum class Way {
    TcpSignalling,
    KcpSignalling,
    MediaRelay,
    Http,
};

struct OtherUserCase
{
    const char *name;
    Way way;
    bool otherUsersAllowed;
};

void PrintTo(const OtherUserCase &c, std::ostream *out)
{
    *out << c.name;
}

constexpr uint32_t kLoginConv = 0x51ED0001;

// The first datagram of a KCP conversation, carrying a login frame.
std::string kcpLoginDatagram()
{
    std::string datagram;
    const auto kcp = zorvi::kcpCreate(kLoginConv, &datagram);
    kcp->output = [](const char *bytes, int length, zorvi::KcpControl *, void *into) {
        static_cast<std::string *>(into)->assign(bytes, size_t(length));
        return length;
    };
    // The SDK's client settings: segments leave without waiting for a window.
    zorvi::kcpNoDelay(*kcp, 1, 10, 2, 1);
    const std::string frame = zorvi::SignalFrame::build(zorvi::MsgLogin, R"({"client_id":"1700000000000000900"})");
    zorvi::kcpSend(*kcp, frame.data(), int(frame.size()));
    zorvi::kcpUpdate(*kcp, zorvi::KcpConnection::currentMs());
    return datagram;
}

bool connectTo(int fd, int port)
{
    const sockaddr_storage address = loopbackSocketAddress(port);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(sockaddr_in)) == 0;
}

// What came back on a stream socket within the time: empty when the server
// closed it or said nothing.
std::string firstBytes(int fd, int timeoutMs)
{
    pollfd wait {fd, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return std::string();
    char bytes[4096];
    const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
    return got > 0 ? std::string(bytes, size_t(got)) : std::string();
}

// A host of the server's own user logged in, in a room and with a stream
// entry there: its media ids, or none (and a failure) where a step was
// refused or went unanswered.
std::vector<uint32_t> enterWithAStream(RawHost &host, const ServerChild::Ports &ports)
{
    if (!host.connect(ports.http, ports.tcp)) {
        ADD_FAILURE() << "the own host got no session";
        return {};
    }
    if (host.enter("lesson", "teacher") != 0) {
        ADD_FAILURE() << "the own host did not get into the room";
        return {};
    }
    const std::vector<uint32_t> ids = host.mediaIds(2);
    if (ids.size() != 2 || host.addStreamEntry(ids[0], ids[1]) != 0) {
        ADD_FAILURE() << "the own host entered no stream";
        return {};
    }
    return ids;
}

class OtherUsersProgram : public ::testing::TestWithParam<OtherUserCase>
{
};

TEST_P(OtherUsersProgram, IsRefusedWhileTheServersOwnUserIsServed)
{
    const OtherUserCase &c = GetParam();
    const bool stream = c.way == Way::TcpSignalling || c.way == Way::Http;
    OtherUserSockets other = OtherUserSockets::make("nobody", {stream ? SOCK_STREAM : SOCK_DGRAM});
    if (!other.ok())
        GTEST_SKIP() << "no program of another user: " << other.error;
    const int strangerFd = other.fds[0];

    ServerChild server;
    ASSERT_TRUE(server.start(c.otherUsersAllowed ? std::vector<std::string> {"--allow-other-users"}
                                                 : std::vector<std::string> {},
                             ChildProcess::Errors::Capture));
    RawHost host;
    const std::vector<uint32_t> ids = enterWithAStream(host, server.ports());
    ASSERT_EQ(ids.size(), 2u);
    Heartbeats heartbeats(host.frames());

    // The stranger's try, with the host's own proof where one is asked for.
    std::string answer;
    std::unique_ptr<RawUdpClient> datagrams;
    const int answerMs = c.otherUsersAllowed ? kAnswerMs : 0;
    const std::string refusal = ".*: refused, its socket belongs to uid " + std::to_string(other.uid) + ",.*";
    switch (c.way) {
    case Way::TcpSignalling:
    case Way::Http:
        ASSERT_TRUE(connectTo(strangerFd, c.way == Way::Http ? server.ports().http : server.ports().tcp));
        if (c.way == Way::Http) {
            const std::string request = "GET /assist/ok.do HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            ASSERT_EQ(::send(strangerFd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        }
        if (!c.otherUsersAllowed) {
            EXPECT_TRUE(server.waitForLog(refusal, kAnswerMs)) << "no log line of the refusal";
        }
        answer = firstBytes(strangerFd, kAnswerMs);
        ::close(strangerFd);
        break;
    case Way::KcpSignalling:
    case Way::MediaRelay:
        datagrams = std::make_unique<RawUdpClient>(c.way == Way::MediaRelay ? server.ports().media : server.ports().udp,
                                                   strangerFd);
        ASSERT_TRUE(datagrams->send(c.way == Way::MediaRelay ? host.mediaHello(MediaRole::Publish, ids[0], ids[1])
                                                             : kcpLoginDatagram()));
        if (!c.otherUsersAllowed) {
            // A refused datagram gets no answer then or later.
            EXPECT_TRUE(server.waitForLog(refusal, kAnswerMs)) << "no log line of the refusal";
        }
        answer = datagrams->receive(answerMs).value_or(std::string());
        break;
    }
    if (c.otherUsersAllowed) {
        EXPECT_FALSE(answer.empty()) << "a program of another user let in was not answered";
        if (c.way == Way::Http) {
            EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
        }
    } else if (c.way == Way::Http) {
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403");
    } else {
        EXPECT_EQ(answer, std::string()) << "answered a program of another user";
    }

    // The server's own user publishes: its hello is answered.
    RawUdpClient publisher(server.ports().media);
    ASSERT_TRUE(publisher.send(host.mediaHello(MediaRole::Publish, ids[0], ids[1])));
    const std::optional<std::string> ack = publisher.receive(kAnswerMs);
    ASSERT_TRUE(ack) << "the own host's publication went unanswered";
    MediaPacket packet;
    ASSERT_EQ(readMediaPacket(reinterpret_cast<const uint8_t *>(ack->data()), ack->size(), packet),
              MediaPacketError::None);
    EXPECT_EQ(packet.kind, MediaPacketKind::Ack);
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, OtherUsersProgram,
                         ::testing::Values(OtherUserCase {"tcpSignalling", Way::TcpSignalling, false},
                                           OtherUserCase {"kcpSignalling", Way::KcpSignalling, false},
                                           OtherUserCase {"mediaRelay", Way::MediaRelay, false},
                                           OtherUserCase {"http", Way::Http, false},
                                           OtherUserCase {"tcpSignallingLetIn", Way::TcpSignalling, true},
                                           OtherUserCase {"kcpSignallingLetIn", Way::KcpSignalling, true},
                                           OtherUserCase {"mediaRelayLetIn", Way::MediaRelay, true},
                                           OtherUserCase {"httpLetIn", Way::Http, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Silent connections of another user to the HTTP port, more than a pool of
// workers could sit out: each is turned away at once, and the calls a host of
// the server's own user makes to log in, join and publish are each answered
// within the SDK's time limit for a request.
TEST(OtherUsersSilentHttp, KeepNoRequestOfTheOwnUserWaiting)
{
    ServerChild server;
    ASSERT_TRUE(server.start({}, ChildProcess::Errors::Capture));
    OtherUserSockets strangers = OtherUserSockets::connectedTo("nobody", server.ports().http, kSilentStrangers);
    if (!strangers.ok()) {
        EXPECT_EQ(server.stop(), 0);
        GTEST_SKIP() << "no program of another user: " << strangers.error;
    }

    RawHost host(zorvi::SdkConfig().requestTimeoutSec);
    ASSERT_EQ(enterWithAStream(host, server.ports()).size(), 2u);
    Heartbeats heartbeats(host.frames());

    EXPECT_TRUE(server.waitForLog(
        ".*http .*: refused, its socket belongs to uid " + std::to_string(strangers.uid) + ",.*", kAnswerMs));
    size_t turnedAway = 0;
    for (const int fd : strangers.fds) {
        turnedAway += firstBytes(fd, kAnswerMs).substr(0, 12) == "HTTP/1.1 403";
        ::close(fd);
    }
    EXPECT_EQ(turnedAway, kSilentStrangers);
    heartbeats.stop();
    EXPECT_EQ(server.stop(), 0);
}

bool bindLoopback(int fd, int port)
{
    const sockaddr_storage address = loopbackSocketAddress(port);
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(sockaddr_in)) == 0;
}

// A host of the server's own user logs in over KCP and its socket closes
// without a goodbye before it acknowledged the greeting, which the server
// then sends again and again; a program of another user binds the same port
// at once. It hears nothing of the session (each copy of the greeting
// carries the session's id and token), its own login in that conversation
// is not answered, and the server logs the session's end.
TEST(OtherUserOnAClosedHostsPort, HearsNothingOfTheSession)
{
    OtherUserSockets other = OtherUserSockets::make("nobody", {SOCK_DGRAM});
    if (!other.ok())
        GTEST_SKIP() << "no program of another user: " << other.error;
    ServerChild server;
    ASSERT_TRUE(server.start({}, ChildProcess::Errors::Capture));
    int port = 0;
    {
        RawUdpClient host(server.ports().udp);
        ASSERT_TRUE(host.send(kcpLoginDatagram()));
        ASSERT_TRUE(host.receive(kAnswerMs)) << "the host's login went unanswered";
        port = host.localPort();
    }
    ASSERT_TRUE(bindLoopback(other.fds[0], port)) << "the closed host's port " << port << " is taken";
    RawUdpClient stranger(server.ports().udp, other.fds[0]);

    EXPECT_TRUE(server.waitForLog(".*kcp 127\\.0\\.0\\.1:" + std::to_string(port) + " conv "
                                      + std::to_string(kLoginConv) + ": its socket closed .*or went to another user.*",
                                  kAnswerMs))
        << "no log line of the session's end";
    ASSERT_TRUE(stranger.send(kcpLoginDatagram()));
    // The server reads datagrams in the order they came: once a later host
    // is answered, an answer to the stranger would have gone out too.
    RawUdpClient later(server.ports().udp);
    ASSERT_TRUE(later.send(kcpLoginDatagram()));
    ASSERT_TRUE(later.receive(kAnswerMs)) << "a later host's login went unanswered";
    const std::optional<std::string> heard = stranger.receive(0);
    EXPECT_FALSE(heard) << "another user heard " << heard->size() << " bytes of the closed host's session";
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
