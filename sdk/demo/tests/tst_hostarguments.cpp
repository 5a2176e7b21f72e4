// The host program refuses a bad command line before it touches the SDK:
// usage on standard error, exit status 2, no event line.
#include "childprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BadArguments
{
    const char *name;
    std::vector<std::string> arguments;
    const char *complaint;
};

void PrintTo(const BadArguments &arguments, std::ostream *out)
{
    *out << arguments.name;
}

const std::vector<std::string> kGood {"--server", "http://127.0.0.1:8080", "--user", "alice", "--room",
                                      "lesson-1", "--transport",           "tcp"};

// The good command line with one option's value replaced, or one added.
std::vector<std::string> with(const std::string &option, const std::string &value)
{
    std::vector<std::string> arguments = kGood;
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == option) {
            arguments[i + 1] = value;
            return arguments;
        }
    }
    arguments.push_back(option);
    arguments.push_back(value);
    return arguments;
}

std::vector<std::string> without(const std::string &option)
{
    std::vector<std::string> arguments;
    for (size_t i = 0; i + 1 < kGood.size(); i += 2) {
        if (kGood[i] != option) {
            arguments.push_back(kGood[i]);
            arguments.push_back(kGood[i + 1]);
        }
    }
    return arguments;
}

class HostArguments : public testing::TestWithParam<BadArguments>
{
};

TEST_P(HostArguments, RefusedWithUsage)
{
    ChildProcess host;
    ASSERT_TRUE(host.start(VQMEDIADEMO_PATH, GetParam().arguments, ChildProcess::Errors::Capture));
    EXPECT_EQ(host.waitForExit(30000), 2);
    EXPECT_TRUE(host.waitForLine(".*" + std::string(GetParam().complaint) + ".*", 0)) << GetParam().complaint;
    EXPECT_TRUE(host.waitForLine("usage: .*", 0));
    for (const char *event : {"logged-in.*", "error .*", "left"})
        EXPECT_TRUE(host.linesMatching(event).empty()) << event;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostArguments,
    testing::Values(
        BadArguments {"nothing", {}, "--server takes"},
        BadArguments {"unknownOption", with("--colour", "red"), "unknown option --colour"},
        BadArguments {"missingValue", {"--server"}, "--server needs a value"},
        BadArguments {"emptyText", with("--chat", ""), "--chat needs a value"},
        BadArguments {"httpsServer", with("--server", "https://127.0.0.1:8080"), "--server takes"},
        BadArguments {"serverWithPath", with("--server", "http://127.0.0.1:8080/x"), "--server takes"},
        BadArguments {"portTooBig", with("--server", "http://127.0.0.1:65536"), "--server takes"},
        BadArguments {"noUser", without("--user"), "--user and --room"},
        BadArguments {"userWithSpace", with("--user", "al ice"), "--user and --room"},
        BadArguments {"roomTooLong", with("--room", std::string(65, 'r')), "--user and --room"},
        BadArguments {"noTransport", without("--transport"), "--transport takes"},
        BadArguments {"otherTransport", with("--transport", "sctp"), "--transport takes"},
        BadArguments {"otherVideo", with("--video", "480p"), "--video takes"},
        BadArguments {"negativeSeconds", with("--seconds", "-1"), "--seconds takes"},
        BadArguments {"tooManySeconds", with("--seconds", "3601"), "--seconds takes"},
        BadArguments {"textWithNewline", with("--rpc", "two\nlines"), "--chat, --rpc and --package"},
        BadArguments {"textTooLong", with("--package", std::string(1001, 'p')), "--chat, --rpc and --package"},
        BadArguments {"soundWithoutPublishing", with("--audio", "tone"), "--audio needs --publish"},
        BadArguments {"savingWithoutPlaying", with("--save-sound", "heard.wav"), "--save-sound needs --play"},
        BadArguments {"timesOfNoSound", with("--sound-times", "times.txt"), "--sound-times needs --play or --publish"}),
    [](const testing::TestParamInfo<BadArguments> &info) { return info.param.name; });

} // namespace
