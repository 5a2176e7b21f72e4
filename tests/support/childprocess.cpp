#include "childprocess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && m_status < 0)
        terminate(5000);
    closeFd(m_input);
    closeFd(m_output);
}

bool ChildProcess::start(const std::string &program, const std::vector<std::string> &arguments, Errors errors)
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    // Built before the fork: the child may only make async-signal-safe calls.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        if (errors == Errors::Capture)
            ::dup2(output[1], STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    if (pid < 0) {
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    m_pid = pid;
    m_input = input[1];
    m_output = output[0];
    return true;
}

bool ChildProcess::readSome(int timeoutMs)
{
    if (m_output < 0)
        return false;
    pollfd entry {m_output, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return ready == 0;
    char buffer[4096];
    const ssize_t got = ::read(m_output, buffer, sizeof buffer);
    if (got <= 0) {
        if (got < 0 && errno == EINTR)
            return true;
        if (!m_partial.empty())
            m_lines.push_back(m_partial);
        m_partial.clear();
        closeFd(m_output);
        return false;
    }
    m_partial.append(buffer, size_t(got));
    for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n')) {
        m_lines.push_back(m_partial.substr(0, end));
        m_partial.erase(0, end + 1);
    }
    return true;
}

std::vector<std::string> ChildProcess::linesMatching(const std::string &pattern) const
{
    const std::regex matcher(pattern);
    std::vector<std::string> found;
    for (const std::string &line : m_lines) {
        if (std::regex_match(line, matcher))
            found.push_back(line);
    }
    return found;
}

bool ChildProcess::waitForLine(const std::string &pattern, int timeoutMs, std::string *line)
{
    const std::regex matcher(pattern);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t looked = 0;
    while (true) {
        for (; looked < m_lines.size(); ++looked) {
            if (std::regex_match(m_lines[looked], matcher)) {
                if (line)
                    *line = m_lines[looked];
                return true;
            }
        }
        const int left = msLeft(end);
        if (left == 0 || !readSome(left))
            return false;
    }
}

bool ChildProcess::writeLine(const std::string &line)
{
    // A write to a program that is gone then fails with EPIPE instead of
    // ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text = line + "\n";
    size_t written = 0;
    while (m_input >= 0 && written < text.size()) {
        const ssize_t n = ::write(m_input, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return written == text.size();
}

void ChildProcess::closeInput()
{
    closeFd(m_input);
}

bool ChildProcess::reap(int options)
{
    if (m_status >= 0)
        return true;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, options);
    if (done != m_pid)
        return false;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int ChildProcess::waitForExit(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reap(WNOHANG)) {
        const int left = msLeft(end);
        if (left == 0)
            return -1;
        // Reading keeps a child that still writes from blocking on a full pipe.
        if (!readSome(std::min(left, 50)))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 20)));
    }
    // What it wrote before it ended.
    while (m_output >= 0) {
        pollfd entry {m_output, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0)
            break;
        readSome(0);
    }
    return m_status;
}

int ChildProcess::terminate(int timeoutMs, int signal)
{
    if (m_pid <= 0)
        return -1;
    if (m_status >= 0)
        return m_status;
    ::kill(m_pid, signal);
    const int status = waitForExit(timeoutMs);
    if (status >= 0)
        return status;
    ::kill(m_pid, SIGKILL);
    reap(0);
    return -1;
}
