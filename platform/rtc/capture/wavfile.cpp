/*
 * Turns WAV bytes into mono 16-bit samples at kAudioSampleRate, and writes such samples as WAV
 * files. decodeWav walks the chunks up to the sound data, has readFormat check the format on the
 * way, and leaves averaging channels and changing the rate to mixAndResample. readWavFile loads a
 * whole file for it, while writeWavFile builds the image in memory and has replaceFile put it in
 * place. Failures return false with a reason in error, and the reading functions then leave
 * samples empty.
 */
#include "wavfile.h"

#include "audiodevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace capture {

namespace {

// 64 MiB, checked before memory is taken for the file.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr uint64_t kMaxSeconds = 600;

void putLe(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Works from the last byte down, so p[0] ends up lowest: 0x34, 0x12 gives 0x1234. The caller must
// make sure that many bytes are there.
uint32_t readLe(const uint8_t *p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

struct Format
{
    int channels = 0;
    uint32_t sampleRate = 0;
    int bytesPerSample = 0;
};

// Fills format only after every check has passed. decodeWav divides by channels times
// bytesPerSample and mixAndResample by the rate, so the lower limits here also keep those divisors
// above zero.
bool readFormat(const uint8_t *chunk, size_t size, Format &format, std::string &error)
{
    if (size < 16) {
        error = "format chunk too short";
        return false;
    }
    uint32_t tag = readLe(chunk, 2);
    // The extensible form names its real tag in the first bytes of its sub-format.
    if (tag == 0xFFFE && size >= 26)
        tag = readLe(chunk + 24, 2);
    const int channels = int(readLe(chunk + 2, 2));
    const uint32_t rate = readLe(chunk + 4, 4);
    const uint32_t blockAlign = readLe(chunk + 12, 2);
    const uint32_t bits = readLe(chunk + 14, 2);
    if (tag != 1) {
        error = "not integer PCM";
        return false;
    }
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 192000) {
        error = "unsupported channel count or sample rate";
        return false;
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "unsupported sample size";
        return false;
    }
    // Stereo at 24 bits must give 2 * 24 / 8 = 6; samples packed in any other way would be read
    // from the wrong offsets.
    if (blockAlign != uint32_t(channels) * bits / 8) {
        error = "inconsistent block size";
        return false;
    }
    format.channels = channels;
    format.sampleRate = rate;
    format.bytesPerSample = int(bits / 8);
    return true;
}

// One sample as a value in [-32768, 32767]; 8-bit samples are unsigned.
int sampleAt(const uint8_t *p, int bytes)
{
    // 128 is silence: 255 becomes 32512 and 0 becomes -32768.
    if (bytes == 1)
        return (int(p[0]) - 128) * 256;
    const uint32_t raw = readLe(p + bytes - 2, 2); // the two most significant bytes
    return int(int16_t(uint16_t(raw)));
}

// The channels of frame i averaged.
int monoAt(const uint8_t *data, uint64_t i, const Format &format)
{
    const size_t frameBytes = size_t(format.channels) * size_t(format.bytesPerSample);
    int sum = 0;
    for (int c = 0; c < format.channels; ++c)
        sum += sampleAt(data + i * frameBytes + size_t(c) * size_t(format.bytesPerSample), format.bytesPerSample);
    // Division drops the fraction towards zero: 1 and -2 average to 0.
    return sum / format.channels;
}

void mixAndResample(const uint8_t *data, uint64_t frames, const Format &format, std::vector<int16_t> &samples)
{
    // Rounds down, so a very short sound can give no samples at all; decodeWav checks for that
    // afterwards.
    const uint64_t outCount = frames * uint64_t(kAudioSampleRate) / format.sampleRate;
    samples.resize(outCount);
    for (uint64_t j = 0; j < outCount; ++j) {
        // Linear interpolation between the two nearest source frames.
        const uint64_t scaled = j * format.sampleRate;
        // Whole-number arithmetic keeps the position from drifting. For an 8000 Hz source and a
        // 16000 Hz result, j = 3 gives 24000, which is frame 1 and a fraction of one half. Because
        // outCount is rounded down, i stays below frames and only i + 1 needs a check.
        const uint64_t i = scaled / uint64_t(kAudioSampleRate);
        const uint64_t fraction = scaled % uint64_t(kAudioSampleRate);
        const int a = monoAt(data, i, format);
        const int b = i + 1 < frames ? monoAt(data, i + 1, format) : a;
        // The result lies between a and b, so narrowing it loses nothing.
        samples[j] = int16_t(a + int64_t(b - a) * int64_t(fraction) / kAudioSampleRate);
    }
}

} // namespace

bool decodeWav(const uint8_t *data, size_t size, std::vector<int16_t> &samples, std::string &error)
{
    samples.clear();
    // The size is checked before any byte is read. Bytes 4 to 7, the RIFF size, are ignored.
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    Format format;
    bool haveFormat = false;
    size_t offset = 12;
    // Fewer than eight bytes at the end cannot hold a chunk header and are ignored. The condition
    // also keeps the subtraction below from wrapping.
    while (offset + 8 <= size) {
        const uint8_t *header = data + offset;
        const size_t available = size - offset - 8;
        const size_t chunkSize = readLe(header + 4, 4);
        const uint8_t *body = header + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunkSize > available) {
                error = "format chunk cut off";
                return false;
            }
            if (!readFormat(body, chunkSize, format, error))
                return false;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) {
                error = "sound data before its format";
                return false;
            }
            // A writer that never fixed up the size leaves it too large: take
            // what is there.
            const size_t bytes = std::min(chunkSize, available);
            // Counts whole frames only: 10 bytes of 16-bit stereo give 2 frames, and the last 2
            // bytes are dropped.
            const uint64_t frames = bytes / (size_t(format.channels) * size_t(format.bytesPerSample));
            if (frames == 0) {
                error = "no sound data";
                return false;
            }
            // Measured at the source's own rate, before samples grows: at 48000 Hz the limit is
            // 28,800,000 frames.
            if (frames > kMaxSeconds * format.sampleRate) {
                error = "sound too long";
                return false;
            }
            mixAndResample(body, frames, format, samples);
            // Frames may exist and still round down to nothing, such as a single frame at 48000 Hz
            // brought to 16000.
            if (samples.empty()) {
                error = "no sound data";
                return false;
            }
            return true;
        }
        // Nothing can follow a chunk that claims to run past the end, so the search stops.
        if (chunkSize > available)
            break;
        // An odd size is followed by a padding byte it does not count: a chunk of size 3 takes 8 +
        // 3 + 1 = 12 bytes.
        offset += 8 + chunkSize + (chunkSize & 1);
    }
    error = haveFormat ? "no sound data" : "no format chunk";
    return false;
}

bool readWavFile(const std::string &path, std::vector<int16_t> &samples, std::string &error)
{
    samples.clear();
    // Opened at the end, so that tellg() gives the size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > kMaxFileBytes) {
        error = "file too large: " + path;
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    // A file that has become shorter since its size was taken fails here, as read() must deliver
    // every byte.
    if (!file.read(reinterpret_cast<char *>(bytes.data()), size)) {
        error = "cannot read " + path;
        return false;
    }
    return decodeWav(bytes.data(), bytes.size(), samples, error);
}

bool writeWavFile(const std::string &path, const std::vector<int16_t> &samples, std::string &error)
{
    const uint32_t soundBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + soundBytes);
    const auto tag = [&bytes](const char *name) {
        bytes.insert(bytes.end(), name, name + 4);
    };
    tag("RIFF");
    // Counts everything after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // header, then the sound. Five samples give 46 in a file of 54 bytes.
    putLe(bytes, 36 + soundBytes, 4);
    tag("WAVE");
    tag("fmt ");
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2); // integer PCM
    putLe(bytes, 1, 2);
    putLe(bytes, kAudioSampleRate, 4);
    // Bytes per second, then bytes per frame below: one channel of 16 bits takes two.
    putLe(bytes, kAudioSampleRate * 2, 4);
    putLe(bytes, 2, 2);
    putLe(bytes, 16, 2);
    tag("data");
    putLe(bytes, soundBytes, 4);
    for (int16_t sample : samples)
        putLe(bytes, uint16_t(sample), 2);
    return replaceFile(path, bytes.data(), bytes.size(), error);
}

// Writes beside the target and renames over it, so a failed write leaves the old file as it was,
// and the rename stays within one folder.
bool replaceFile(const std::string &path, const void *data, size_t size, std::string &error)
{
    const std::string partial = path + ".part";
    {
        // The enclosing block closes the stream before the rename. The flush is checked because
        // buffered bytes may fail only when they reach the system, as on a full disk.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (!file.write(static_cast<const char *>(data), std::streamsize(size)) || !file.flush()) {
            error = "cannot write " + partial;
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace capture
