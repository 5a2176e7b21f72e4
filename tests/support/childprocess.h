#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

// A program started by a test, with a pipe to its standard input and one
// from its standard output, read as lines. The child dies with the test's
// process, and the destructor ends it (SIGTERM, then SIGKILL), so no run
// leaves one behind.
class ChildProcess
{
public:
    // Capture also reads standard error among the lines; Inherit leaves it
    // on the test's own, where ctest shows it.
    enum class Errors { Inherit, Capture };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool start(const std::string &program, const std::vector<std::string> &arguments, Errors errors = Errors::Inherit);

    // The first line so far or within the time that matches the ECMAScript
    // regular expression as a whole; every line read stays, so the order of
    // the waits need not be the order of the lines.
    bool waitForLine(const std::string &pattern, int timeoutMs, std::string *line = nullptr);
    std::vector<std::string> lines() const { return m_lines; }
    pid_t pid() const { return m_pid; }
    // Lines that match, of those read so far.
    std::vector<std::string> linesMatching(const std::string &pattern) const;

    // Writes the line and its line feed to the program's standard input;
    // false once that is closed or the program is gone.
    bool writeLine(const std::string &line);
    void closeInput();
    // `signal`; the exit status within the time, else SIGKILL and -1.
    int terminate(int timeoutMs, int signal = SIGTERM);
    // The exit status once it ended within the time (128 + n for signal n),
    // else -1; the rest of its output is read on the way.
    int waitForExit(int timeoutMs);

private:
    // Reads what came within the time; false at the end of the output.
    bool readSome(int timeoutMs);
    bool reap(int options);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_status = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
};
