#pragma once

#include <string>

namespace zorvi {

class ServerState;

// The base of every manager request: scheme, current HTTP host, HTTP port, "/".
// Built for each request, so a host change applies to the next one.
std::string managerBaseUrl(ServerState &servers);

} // namespace zorvi
