#pragma once

#include <cstdint>
#include <string>

namespace zorvi {

// The chat fields; also the record read from a chat frame.
struct ChatPrivate
{
    std::string send_session_id;
    std::string receive_session_id;
    std::string message;
    int64_t add_time = 0;
};

} // namespace zorvi
