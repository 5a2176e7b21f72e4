// The join's reading of an error reply: any "errorcode", any "errordata".
#include "v3/entity/signalbodies.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    zorvi::readJoinRefusal(text);
    return 0;
}
