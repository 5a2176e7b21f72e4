#include "procparsers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Every reader of the kernel's and the distribution's texts, on any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    parseProcStat(text, 100);
    parseMemInfo(text);
    parseCpuInfo(text);
    parseProcessCpuTime(text, 100);
    parseStatmResidentPages(text);
    parseStatusThreads(text);
    parseOsPrettyName(text);
    parseModeSize(text);
    return 0;
}
