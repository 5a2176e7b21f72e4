#pragma once

#include "framesession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sdkserver {

struct ServerOptions
{
    int lossPercent = 0; // per datagram and direction on both UDP paths
    uint32_t seed = 1; // of the loss pattern, so a lossy run can be repeated
    bool verbose = false;
    // Programs of other users of the machine are served too, not only those
    // of the user who started the server.
    bool otherUsersAllowed = false;
    // 0: the system chooses. Fixed ports let running hosts find a restarted
    // server again.
    int httpPort = 0;
    int tcpPort = 0;
    int udpPort = 0; // KCP signalling
    int mediaPort = 0;
    // How long a signalling client may take to log in; no argument sets it.
    int loginTimeoutMs = sdkserver::loginTimeoutMs;
};

// The program's arguments (without the program's name): nothing, and a line
// in `error`, for anything it does not know or a value out of range.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &arguments, std::string &error);
const char *serverUsage();

} // namespace sdkserver
