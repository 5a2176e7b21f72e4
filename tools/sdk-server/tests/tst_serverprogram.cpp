// The sdk-server program as a test or a host starts it: one "ready" line with
// four ports on stdout, a port that answers, exit status 0 on SIGTERM and
// SIGINT, and 2 with the usage for arguments it does not take.
#include <httplib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Child
{
    pid_t pid = -1;
    int out = -1; // the program's stdout
};

Child start(const std::vector<std::string> &arguments)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char *> argv {const_cast<char *>(SDK_SERVER_PROGRAM)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    Child run;
    if (posix_spawn(&run.pid, SDK_SERVER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    run.out = pipeFds[0];
    return run;
}

// Everything the program writes on stdout until it ends or `lines` lines came.
std::string readLines(int fd, int lines)
{
    std::string text;
    char c = 0;
    while (lines > 0 && read(fd, &c, 1) == 1) {
        text += c;
        if (c == '\n')
            --lines;
    }
    return text;
}

// Kills the program if the test ends with it still running: a failed
// assertion must not leave a server behind, holding the test's output open.
class KillOnExit
{
public:
    explicit KillOnExit(pid_t pid)
        : m_pid(pid)
    { }
    ~KillOnExit()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    KillOnExit(const KillOnExit &) = delete;
    KillOnExit &operator=(const KillOnExit &) = delete;

private:
    const pid_t m_pid;
};

int exitStatus(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class ServerProgramTest : public ::testing::TestWithParam<int>
{
};

TEST_P(ServerProgramTest, PrintsItsPortsServesAndEndsCleanlyOnASignal)
{
    const Child run = start({"--loss", "5", "--seed", "3"});
    ASSERT_GT(run.pid, 0);
    const KillOnExit killer(run.pid);
    const std::string ready = readLines(run.out, 1);
    std::smatch ports;
    ASSERT_TRUE(std::regex_match(ready, ports, std::regex(R"(ready http=(\d+) tcp=(\d+) udp=(\d+) media=(\d+)\n)")))
        << ready;
    for (size_t i = 1; i <= 4; ++i)
        EXPECT_GT(std::stoi(ports[i]), 0);
    httplib::Client http("127.0.0.1", std::stoi(ports[1]));
    const auto probe = http.Get("/assist/ok.do");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->body, "ok");

    kill(run.pid, GetParam());
    EXPECT_EQ(exitStatus(run.pid), 0);
    EXPECT_EQ(readLines(run.out, 1), ""); // nothing after the ready line
    close(run.out);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerProgramTest, ::testing::Values(SIGTERM, SIGINT));

TEST(ServerProgram, RefusesArgumentsItDoesNotTake)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"--loss", "101"}, std::vector<std::string> {"--port"}}) {
        const Child run = start(arguments);
        ASSERT_GT(run.pid, 0);
        const KillOnExit killer(run.pid);
        EXPECT_EQ(exitStatus(run.pid), 2);
        EXPECT_EQ(readLines(run.out, 1), "");
        close(run.out);
    }
}

} // namespace
