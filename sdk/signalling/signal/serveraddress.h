#pragma once

#include <string>

namespace zorvi {

// A signalling server: dotted IPv4 text (no name is resolved) and port.
struct ServerAddress
{
    std::string host;
    int port = 0;
};

} // namespace zorvi
