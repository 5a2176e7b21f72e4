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

    // False when it did not print its ready line in time.
    bool start(const std::vector<std::string> &arguments = {});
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
