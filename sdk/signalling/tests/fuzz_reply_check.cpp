// The reply check reads every manager's server reply: no input may crash it or
// let an exception out, and it answers 0 only for an object it accepts.
#include "v3/manager/replycheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    zorvi::ReplyCheck(text);
    return 0;
}
