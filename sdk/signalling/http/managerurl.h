#pragma once

#include <string>

namespace zorvi {

class ServerState;

// The base of every manager request: scheme, current HTTP host, HTTP port, "/".
// Built for each request, so a host change applies to the next one.
std::string managerBaseUrl(ServerState &servers);

// Whether a server address from outside may go into request URLs: a plain
// host name or address (letters, digits, "." and "-") and nothing that could
// change the URL around it.
bool isServerAddress(const std::string &address);

} // namespace zorvi
