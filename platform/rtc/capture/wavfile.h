#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// Reads an uncompressed WAV sound (8, 16, 24 or 32-bit integer samples, 1 to
// 8 channels, 1 to 192 kHz, at most ten minutes) as 16 kHz mono samples.
// False with a reason in error for anything else; samples is then empty.
bool decodeWav(const uint8_t *data, size_t size, std::vector<int16_t> &samples, std::string &error);
bool readWavFile(const std::string &path, std::vector<int16_t> &samples, std::string &error);

// Writes 16 kHz mono samples as a WAV file, through a file beside it that
// replaces path only once it is whole; false with a reason otherwise.
bool writeWavFile(const std::string &path, const std::vector<int16_t> &samples, std::string &error);

// Writes size bytes through a file beside path that replaces it only once it
// is whole, so a reader finds the old file or the new one, never a part;
// false with a reason otherwise.
bool replaceFile(const std::string &path, const void *data, size_t size, std::string &error);

} // namespace capture
