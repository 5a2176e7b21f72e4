#pragma once

#include "childprocess.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// What the tests that run the host program against sdk-server share: their
// rows by transport, the server, and waits for the hosts' event lines that
// say what went wrong.
namespace demorun {

// Generous: a slow machine running other tests beside these.
constexpr int kStepMs = 30000;
constexpr int kStopMs = 15000;

// A transport the hosts reach the server by, one row of a test that runs
// over each; the row is named after it.
struct Road
{
    const char *name;
    const char *transport;
};

void PrintTo(const Road &road, std::ostream *out);

// The text as a regular expression that matches it alone.
std::string quoted(const std::string &text);

// sdk-server as a child process, started again on the ports it had.
class ServerProcess
{
public:
    // On the ports of `ports` ("http=1 tcp=2 udp=3 media=4"), or on free ones
    // it picks where other programs' sockets are not given ports unasked, so
    // that they are still free when it starts again; keeps its ready line's
    // ports.
    bool start(const std::vector<std::string> &options, const std::string &ports = {});
    // Its exit status once stopped as asked (0), -1 when none runs.
    int terminate();
    // Gone at once, as in a crash or when the network fails: no session
    // hears it go. True once it ended so.
    bool vanish();

    const std::string &ports() const { return m_ports; }
    // "http://127.0.0.1:<http port>", for the hosts' --server.
    const std::string &address() const { return m_address; }

private:
    // One per run: a process keeps the lines and the status of its run.
    std::unique_ptr<ChildProcess> m_process;
    std::string m_ports;
    std::string m_address;
};

// A failure naming `who` and showing what the host printed, unless a line
// matching `pattern` came within kStepMs (kept in `line`); true when it came.
bool expectLine(ChildProcess &host, const std::string &who, const std::string &pattern, std::string *line = nullptr);
// The same until `count` lines so far match `pattern`.
void expectLines(ChildProcess &host, const std::string &who, const std::string &pattern, size_t count);
// Each "error ..." line the host printed is a failure.
void expectNoErrors(const ChildProcess &host, const std::string &who);

} // namespace demorun
