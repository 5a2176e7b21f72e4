// The host program run by another user of the machine than the server's,
// over each transport: the server turns it away, and the host says so and
// why, and ends with status 1, as it does when it cannot log in at all. A
// server that lets other users in (--allow-other-users) is logged in to.
#include "demorun.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace demorun;

namespace {

struct RefusalCase
{
    const char *name;
    const char *transport;
    bool otherUsersAllowed;
};

void PrintTo(const RefusalCase &c, std::ostream *out)
{
    *out << c.name;
}

// The host as `user` (setpriv of util-linux, which needs root).
bool startAs(ChildProcess &host, const passwd &user, const std::vector<std::string> &arguments)
{
    std::vector<std::string> command {"--reuid=" + std::to_string(user.pw_uid),
                                      "--regid=" + std::to_string(user.pw_gid), "--clear-groups", VQMEDIADEMO_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return host.start(SETPRIV_PROGRAM, command, ChildProcess::Errors::Capture);
}

class RefusedHost : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(RefusedHost, SaysWhyAndFails)
{
    const RefusalCase &c = GetParam();
    const passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody || nobody->pw_uid == geteuid())
        GTEST_SKIP() << "running a host as another user needs root and a user nobody";
    // Where the build folder is closed to other users, nobody cannot run the
    // host at all: bad arguments then bring no usage.
    {
        ChildProcess probe;
        ASSERT_TRUE(startAs(probe, *nobody, {}));
        if (probe.waitForExit(kStopMs) != 2 || !probe.waitForLine("usage: .*", 0))
            GTEST_SKIP() << "nobody cannot run " << VQMEDIADEMO_PATH;
    }

    ServerProcess server;
    ASSERT_TRUE(server.start(c.otherUsersAllowed ? std::vector<std::string> {"--allow-other-users"}
                                                 : std::vector<std::string> {}));
    ChildProcess host;
    ASSERT_TRUE(startAs(host, *nobody,
                        {"--server", server.address(), "--user", "eve", "--room", "refused", "--transport", c.transport,
                         "--seconds", "1"}));
    if (c.otherUsersAllowed) {
        expectLine(host, "nobody's host", std::string("logged-in ") + c.transport);
        EXPECT_EQ(host.waitForExit(kStopMs + kStepMs), 0);
        expectNoErrors(host, "nobody's host");
    } else {
        expectLine(host, "nobody's host",
                   "error login refused: the server at " + quoted(server.address()) + " runs as uid "
                       + std::to_string(geteuid()) + ", .* this host runs as uid " + std::to_string(nobody->pw_uid));
        EXPECT_EQ(host.waitForExit(kStopMs + kStepMs), 1);
        EXPECT_TRUE(host.linesMatching("logged-in .*").empty());
    }
    EXPECT_EQ(server.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedHost,
                         testing::Values(RefusalCase {"tcp", "tcp", false}, RefusalCase {"udp", "udp", false},
                                         RefusalCase {"letIn", "tcp", true}),
                         [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

} // namespace
