// Feeds any bytes to the WAV reader: it either refuses them with a reason or
// gives samples, never reads past the input.
#include "wavfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<int16_t> samples;
    std::string error;
    const bool ok = capture::decodeWav(data, size, samples, error);
    if (ok ? samples.empty() : !samples.empty() || error.empty())
        std::abort();
    // At most ten minutes at 16 kHz.
    if (samples.size() > 600u * 16000u)
        std::abort();
    return 0;
}
