#pragma once

#include "childprocess.h"

#include <string>
#include <vector>

namespace sdkserver {

// The sdk-server program run by a test: started, its ports read from its
// ready line, its resident memory read from /proc.
class ServerChild
{
public:
    struct Ports
    {
        int http = 0;
        int tcp = 0;
        int udp = 0;
        int media = 0;
    };

    // False when it did not print its ready line in time. With Capture its
    // log is read by waitForLog (and must be, or the program stalls on it).
    // A `descriptorLimit` ("SOFT:HARD") is the program's limit of open
    // descriptors.
    bool start(const std::vector<std::string> &arguments = {},
               ChildProcess::Errors errors = ChildProcess::Errors::Inherit, const std::string &descriptorLimit = {});
    // A log line matching the pattern as a whole, so far or within the time.
    bool waitForLog(const std::string &pattern, int timeoutMs, std::string *line = nullptr)
    {
        return m_process.waitForLine(pattern, timeoutMs, line);
    }
    const Ports &ports() const { return m_ports; }
    // VmRSS in bytes; 0 when it cannot be read.
    size_t residentBytes() const;
    // SIGTERM, then its exit status.
    int stop();
    // SIGSTOP or SIGCONT.
    bool signal(int number) const;

private:
    ChildProcess m_process;
    Ports m_ports;
};

} // namespace sdkserver
