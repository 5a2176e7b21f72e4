#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdkserver {

class FrameSession;

// The frame for a session's client, or nothing (logged) when its body is
// longer than the SDK reads: such a frame would end the client's connection.
std::optional<std::string> outgoingFrame(const FrameSession &session, uint8_t type, std::string_view body);
// The same frame appended to `to`; false (logged, nothing appended) when too long.
bool appendOutgoingFrame(const FrameSession &session, uint8_t type, std::string_view body, std::string &to);

} // namespace sdkserver
