#pragma once

#include <cstdint>
#include <string>

namespace zorvi {

// The remote-call fields; also the record read from a remote-call frame.
struct RpcPrivate
{
    std::string send_session_id;
    std::string receive_session_id;
    std::string message;
    int64_t type = 0;
    int delay = 0;
    int send_type = 0;
    int64_t add_time = 0;
};

} // namespace zorvi
