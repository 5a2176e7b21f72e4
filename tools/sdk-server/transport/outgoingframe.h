#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sdkserver {

// The frame for a session's client, or nothing (logged) when its body is
// longer than the SDK reads: such a frame would end the client's connection.
std::optional<std::string> outgoingFrame(const std::string &peer, uint8_t type, const std::string &body);

} // namespace sdkserver
