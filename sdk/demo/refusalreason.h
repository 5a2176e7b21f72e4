#pragma once

#include <string>

// Why the server at `server` ("http://HOST:PORT") turns this program away,
// as this machine's socket tables tell: sdk-server serves the programs of
// its own user only (unless started with --allow-other-users) and turns the
// others away without a word the SDK passes on, so the owner of the socket
// that takes connections at that port is the reason. Empty when that socket
// is this program's user's, or none on this machine is found.
std::string refusalReason(const std::string &server);
