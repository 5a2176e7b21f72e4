// The sdk-server program as a test or a host starts it: one "ready" line with
// four ports on stdout, a port that answers, exit status 0 on SIGTERM and
// SIGINT, and 2 with the usage for arguments it does not take.
#include "childprocess.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

// Generous: a slow machine running other tests beside this one.
constexpr int kWaitMs = 30000;
const char *const kReady = R"(ready http=(\d+) tcp=(\d+) udp=(\d+) media=(\d+))";

class ServerProgramTest : public ::testing::TestWithParam<int>
{
};

TEST_P(ServerProgramTest, PrintsItsPortsServesAndEndsCleanlyOnASignal)
{
    ChildProcess server;
    ASSERT_TRUE(server.start(SDK_SERVER_PROGRAM, {"--loss", "5", "--seed", "3"}));
    std::string ready;
    ASSERT_TRUE(server.waitForLine(kReady, kWaitMs, &ready)) << testing::PrintToString(server.lines());
    std::smatch ports;
    ASSERT_TRUE(std::regex_match(ready, ports, std::regex(kReady)));
    for (size_t i = 1; i <= 4; ++i)
        EXPECT_GT(std::stoi(ports[i]), 0);
    httplib::Client http("127.0.0.1", std::stoi(ports[1]));
    const auto probe = http.Get("/assist/ok.do");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->body, "ok");

    EXPECT_EQ(server.terminate(kWaitMs, GetParam()), 0);
    EXPECT_EQ(server.lines(), std::vector<std::string> {ready}); // nothing after the ready line
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerProgramTest, ::testing::Values(SIGTERM, SIGINT));

TEST(ServerProgram, RefusesArgumentsItDoesNotTake)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"--loss", "101"}, std::vector<std::string> {"--port"}}) {
        ChildProcess server;
        ASSERT_TRUE(server.start(SDK_SERVER_PROGRAM, arguments));
        EXPECT_EQ(server.waitForExit(kWaitMs), 2);
        EXPECT_TRUE(server.lines().empty());
    }
}

} // namespace
