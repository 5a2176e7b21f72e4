#pragma once

#include <cstdint>
#include <string>

namespace zorvi {

// One media server; the four fields after the port are written only by the
// speed test (its probe round trip, in ms of the system clock).
struct MediaServer
{
    std::string ip;
    int port = 0;
    int64_t sendTime = 0;
    int64_t replyTime = 0;
    bool replied = false;
    int64_t rtt = 0;
};

// One server's burst as the speed test measured it: round trip and jitter in
// ms, loss in percent (below 0 when the server answered more often than
// asked), up and down in bytes per ms.
struct SpeedTestServerResult
{
    std::string ip;
    int port = 0;
    int rtt = 0;
    int loss = 0;
    int jitter = 0;
    int up = 0;
    int down = 0;
};

} // namespace zorvi
