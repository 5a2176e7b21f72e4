// Two hosts meet in one room through sdk-server, each in its own process as
// the SDK's process-wide managers require: A publishes the test pattern, B
// plays it; chat, a remote call and a package go each way; A leaves and B
// hears its stream and then A itself go. Over TCP, over UDP, and over UDP
// with the server dropping datagrams. Silent connections of another user of
// the machine to the server keep neither host out.
#include "demorun.h"
#include "otherusersockets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace demorun;

namespace {

struct Road
{
    const char *name;
    const char *transport;
    int lossPercent;
    // The local media engine sends raw pictures in 1200-byte pieces and shows
    // only whole ones: at 5 % loss each way a 360p picture (288 pieces) never
    // gets through whole, a 90p one (18 pieces) about one time in six.
    const char *video;
};

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

class TwoHosts : public testing::TestWithParam<Road>
{
protected:
    void SetUp() override { ASSERT_TRUE(startServer({})); }

    bool startServer(const std::string &ports)
    {
        std::vector<std::string> options {"--seed", "1"};
        if (GetParam().lossPercent > 0) {
            options.push_back("--loss");
            options.push_back(std::to_string(GetParam().lossPercent));
        }
        return m_server.start(options, ports);
    }

    void TearDown() override { EXPECT_EQ(m_server.terminate(), 0); }

    // Each says who it is in what it sends, so the other's lines tell which
    // way a text went.
    bool startHost(ChildProcess &host, const std::string &user, const std::string &role)
    {
        return host.start(VQMEDIADEMO_PATH,
                          {"--server", m_server.address(), "--user", user, "--room", "lesson-1", "--transport",
                           GetParam().transport, role, "--video", GetParam().video, "--chat", "hello from " + user,
                           "--rpc", "turn page from " + user, "--package", "board from " + user});
    }

    // Chat, remote call and package arrived from the other, and each of the
    // own went through.
    static void expectExchange(ChildProcess &host, const std::string &who, const std::string &other)
    {
        expectLine(host, who, "chat " + other + " hello from " + other);
        expectLine(host, who, "rpc " + other + " turn page from " + other);
        expectLine(host, who, "package board from " + other);
        expectLine(host, who, "sent chat");
        expectLine(host, who, "rpc-reply ok");
        expectLine(host, who, "sent package");
    }

    // The first line matching `first` comes before every line matching `later`.
    static void expectBefore(const ChildProcess &host, const std::string &who, const std::string &first,
                             const std::string &later)
    {
        const std::vector<std::string> lines = host.lines();
        const auto matches = [](const std::string &pattern) {
            return [pattern](const std::string &line) {
                return std::regex_match(line, std::regex(pattern));
            };
        };
        const auto arrival = std::find_if(lines.begin(), lines.end(), matches(first));
        const auto early = std::find_if(lines.begin(), arrival, matches(later));
        EXPECT_TRUE(early == arrival) << who << " printed \"" << *early << "\" before " << first;
    }

    // A publishes, B plays it; chat, a remote call and a package go each
    // way; A leaves and B hears its stream and then A itself go.
    void meetPlayTalkAndPart()
    {
        const std::string transport = GetParam().transport;
        ChildProcess a;
        ASSERT_TRUE(startHost(a, "alice", "--publish"));
        ASSERT_TRUE(expectLine(a, "A", "logged-in " + transport));
        ASSERT_TRUE(expectLine(a, "A", "joined lesson-1"));
        std::string published;
        ASSERT_TRUE(expectLine(a, "A", R"(published \d+_\d+ \d+x\d+)", &published));
        const std::string stream = std::regex_replace(published, std::regex(R"(published (\S+) .*)"), "$1");
        const std::string size = std::regex_replace(published, std::regex(R"(published \S+ (\S+))"), "$1");

        ChildProcess b;
        ASSERT_TRUE(startHost(b, "bob", "--play"));
        ASSERT_TRUE(expectLine(b, "B", "logged-in " + transport));
        expectLine(b, "B", "member-in alice");
        expectLine(b, "B", "stream-in " + quoted(stream) + " alice");
        expectLine(b, "B", "playing " + quoted(stream));
        // The 10th frame of the publisher's size.
        expectLine(b, "B", "frames " + quoted(stream) + " " + size + " 10");
        expectLine(a, "A", "member-in bob");
        expectExchange(a, "A", "bob");
        expectExchange(b, "B", "alice");
        // A member's own chat, calls and streams come after its arrival.
        expectBefore(a, "A", "member-in bob", "(chat|rpc) bob .*");
        expectBefore(b, "B", "member-in alice", "(chat|rpc|stream-in) .*alice.*");

        a.closeInput();
        expectLine(a, "A", "left");
        EXPECT_EQ(a.waitForExit(kStopMs), 0);
        expectLine(b, "B", "stream-out " + quoted(stream));
        expectLine(b, "B", "member-out alice");
        b.closeInput();
        expectLine(b, "B", "left");
        EXPECT_EQ(b.waitForExit(kStopMs), 0);
        expectNoErrors(a, "A");
        expectNoErrors(b, "B");
    }

    ServerProcess m_server;
};

TEST_P(TwoHosts, MeetPlayTalkAndPart)
{
    meetPlayTalkAndPart();
}

// Connections of another user of the machine to the server's HTTP port that
// never say a word, many times the workers an HTTP library gives a server (8
// on most machines), held from before the hosts start to their end: the
// hosts meet, play, talk and part as ever.
TEST_P(TwoHosts, MeetPlayTalkAndPartBesideSilentConnectionsOfAnotherUser)
{
    if (GetParam().lossPercent > 0)
        GTEST_SKIP() << "datagram loss does not touch the HTTP port";
    constexpr size_t kSilentStrangers = 128;
    const int httpPort = std::stoi(std::regex_replace(m_server.ports(), std::regex(R"(http=(\d+) .*)"), "$1"));
    const OtherUserSockets strangers = OtherUserSockets::connectedTo("nobody", httpPort, kSilentStrangers);
    if (!strangers.ok())
        GTEST_SKIP() << "no program of another user: " << strangers.error;
    meetPlayTalkAndPart();
    for (const int fd : strangers.fds)
        ::close(fd);
}

// The server restarts on its ports under two hosts: both log in and rejoin
// by themselves, each hears the other arrive again, and the publisher's
// frames reach the player again (played anew where the stream is offered
// again).
TEST_P(TwoHosts, RejoinAfterTheServerRestartsAndPlayAgain)
{
    if (GetParam().lossPercent > 0)
        GTEST_SKIP() << "through loss the tally's next line (the 100th frame) takes minutes";
    ChildProcess a;
    ASSERT_TRUE(startHost(a, "alice", "--publish"));
    std::string published;
    ASSERT_TRUE(expectLine(a, "A", R"(published \d+_\d+ \d+x\d+)", &published));
    const std::string stream = quoted(std::regex_replace(published, std::regex(R"(published (\S+) .*)"), "$1"));
    const std::string size = std::regex_replace(published, std::regex(R"(published \S+ (\S+))"), "$1");
    ChildProcess b;
    ASSERT_TRUE(startHost(b, "bob", "--play"));
    expectLine(b, "B", "frames " + stream + " " + size + " 10");
    // The first meeting's chat, call and package go by HTTP with the
    // session's token; one still on its way when the server goes down is
    // lost with that session and rightly reported failed. The restart comes
    // once all of them went through, so what the hosts report after it is
    // the rejoin's alone.
    expectExchange(a, "A", "bob");
    expectExchange(b, "B", "alice");

    ASSERT_EQ(m_server.terminate(), 0);
    // Frames that come back after the restart make a line, whether the
    // stream is played anew or the play goes on after the pause.
    const size_t framesBefore = b.linesMatching("frames " + stream + " .*").size();
    ASSERT_TRUE(startServer(m_server.ports())) << "the ports were not free again: " << m_server.ports();
    expectLines(a, "A", "member-in bob", 2);
    expectLines(b, "B", "member-in alice", 2);
    expectLines(b, "B", "frames " + stream + " .*", framesBefore + 1);

    a.closeInput();
    EXPECT_EQ(a.waitForExit(kStopMs), 0);
    b.closeInput();
    EXPECT_EQ(b.waitForExit(kStopMs), 0);
    expectNoErrors(a, "A");
    expectNoErrors(b, "B");
}

// A host asked to play that showed no frame in its run failed.
TEST_P(TwoHosts, PlayerThatGotNoFrameFails)
{
    ChildProcess b;
    ASSERT_TRUE(b.start(VQMEDIADEMO_PATH,
                        {"--server", m_server.address(), "--user", "bob", "--room", "lesson-1", "--transport",
                         GetParam().transport, "--play", "--seconds", "2"}));
    EXPECT_EQ(b.waitForExit(kStepMs), 1);
    EXPECT_EQ(b.linesMatching("error play no frame came in the run").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoHosts,
                         testing::Values(Road {"Tcp", "tcp", 0, "360p"}, Road {"Udp", "udp", 0, "360p"},
                                         Road {"UdpWithLoss", "udp", 5, "90p"}),
                         [](const testing::TestParamInfo<Road> &info) { return info.param.name; });

} // namespace
