/*
 * Feeds WAV images built in memory to decodeWav and compares the mono samples or the error text
 * that come back, then goes through real files with readWavFile and writeWavFile. Wav builds an
 * image from fields that default to a valid mono 16-bit file, so a test changes just the field it
 * is about. Inputs that must be refused sit in the badWavs table and run through one parameterised
 * test. Their messages are compared exactly, so rewording an error in the reader means changing
 * the table too.
 */
#include "wavfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace capture;

namespace {

// Lowest byte first, as RIFF stores numbers. Bits above the requested byte count are dropped:
// 0x1234 in 2 bytes appends 0x34, 0x12.
void putLe(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Copies exactly four characters without a terminator, so "fmt " needs its trailing space.
void putTag(std::vector<uint8_t> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// Derived header values follow from the other fields unless blockAlign or dataSize overrides them,
// so a test can break one value while the rest stays consistent.
struct Wav
{
    uint32_t formatTag = 1;
    uint32_t channels = 1;
    uint32_t rate = 16000;
    uint32_t bits = 16;
    int blockAlign = -1; // -1: consistent
    std::vector<uint8_t> sound;
    bool dataFirst = false;
    bool withFormat = true;
    int64_t dataSize = -1; // -1: the real size

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> format;
        putTag(format, "fmt ");
        putLe(format, 16, 4);
        putLe(format, formatTag, 2);
        putLe(format, channels, 2);
        putLe(format, rate, 4);
        putLe(format, rate * channels * bits / 8, 4);
        putLe(format, blockAlign < 0 ? channels * bits / 8 : uint32_t(blockAlign), 2);
        putLe(format, bits, 2);
        std::vector<uint8_t> data;
        putTag(data, "data");
        putLe(data, dataSize < 0 ? uint32_t(sound.size()) : uint32_t(dataSize), 4);
        data.insert(data.end(), sound.begin(), sound.end());

        std::vector<uint8_t> out;
        putTag(out, "RIFF");
        // The RIFF size stays 0 because decodeWav does not read it and goes by the byte count it
        // is given.
        putLe(out, 0, 4);
        putTag(out, "WAVE");
        // A chunk this reader does not know comes first, with an odd size.
        putTag(out, "LIST");
        // The size counts three bytes, but a fourth follows as padding, because chunks start at
        // even offsets. A reader that forgot the padding would look for the next header one byte
        // early and miss the format.
        putLe(out, 3, 4);
        out.insert(out.end(), {1, 2, 3, 0});
        if (dataFirst)
            out.insert(out.end(), data.begin(), data.end());
        if (withFormat)
            out.insert(out.end(), format.begin(), format.end());
        if (!dataFirst)
            out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

std::vector<uint8_t> samples16(std::initializer_list<int16_t> values)
{
    std::vector<uint8_t> out;
    for (int16_t v : values)
        putLe(out, uint16_t(v), 2);
    return out;
}

bool decode(const std::vector<uint8_t> &bytes, std::vector<int16_t> &samples, std::string &error)
{
    return decodeWav(bytes.data(), bytes.size(), samples, error);
}

} // namespace

TEST(WavFile, MonoAtTheEngineRateComesBackUnchanged)
{
    Wav wav;
    wav.sound = samples16({0, 1000, -1000, 32767, -32768});
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(decode(wav.bytes(), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t> {0, 1000, -1000, 32767, -32768}));
}

TEST(WavFile, StereoAt8kHzIsMixedAndDoubled)
{
    Wav wav;
    wav.channels = 2;
    wav.rate = 8000;
    wav.sound = samples16({100, 300, 1000, 1000});
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(decode(wav.bytes(), samples, error)) << error;
    // Two frames at 8 kHz become four samples at 16 kHz. The frames average to 200 and 1000;
    // sample 1 lies halfway at 600, and sample 3 has no later frame to lean towards, so it repeats
    // 1000.
    EXPECT_EQ(samples, (std::vector<int16_t> {200, 600, 1000, 1000}));
}

TEST(WavFile, EightAndTwentyFourBitSamples)
{
    Wav eight;
    eight.bits = 8;
    // 8-bit samples are unsigned with silence at 128, so these are silence, the highest and the
    // lowest value.
    eight.sound = {128, 255, 0};
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(decode(eight.bytes(), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t> {0, 127 * 256, -128 * 256}));

    Wav deep;
    deep.bits = 24;
    // Lowest byte first, three bytes a sample: 0xFF is dropped and leaves 0x1234, and the second
    // sample keeps 0x8000, which is -32768.
    deep.sound = {0xFF, 0x34, 0x12, 0x00, 0x00, 0x80};
    ASSERT_TRUE(decode(deep.bytes(), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t> {0x1234, -32768}));
}

TEST(WavFile, DataSizeLargerThanTheFileTakesWhatIsThere)
{
    Wav wav;
    wav.sound = samples16({5, 6, 7});
    wav.dataSize = 0x7FFFFFF0;
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(decode(wav.bytes(), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t> {5, 6, 7}));
}

// The name becomes part of the test's name, so names must still differ once their other characters
// have turned into underscores.
struct BadWav
{
    const char *name;
    std::vector<uint8_t> bytes;
    const char *error;
};

class RefusedWav : public testing::TestWithParam<BadWav>
{
};

TEST_P(RefusedWav, GivesAReasonAndNoSamples)
{
    // Starts with samples in it, so the check below shows that a refused input also clears what
    // the caller passed in.
    std::vector<int16_t> samples {1, 2, 3};
    std::string error;
    EXPECT_FALSE(decode(GetParam().bytes, samples, error));
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(error, GetParam().error);
}

namespace {

std::vector<BadWav> badWavs()
{
    // Applies one change to an otherwise valid two-sample file, so the expected error can come
    // only from that change.
    auto with = [](auto change) {
        Wav wav;
        wav.sound = samples16({1, 2});
        change(wav);
        return wav.bytes();
    };
    std::vector<uint8_t> cutFormat = with([](Wav &) {});
    // Keeps the RIFF header (12), the whole LIST chunk (12), the format chunk's header (8) and 10
    // of the 16 bytes that header announces.
    cutFormat.resize(12 + 12 + 8 + 10);
    return {
        {"empty", {}, "not a WAV file"},
        {"other RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAV file"},
        {"float", with([](Wav &w) { w.formatTag = 3; }), "not integer PCM"},
        {"no channels", with([](Wav &w) { w.channels = 0; }), "unsupported channel count or sample rate"},
        {"nine channels", with([](Wav &w) { w.channels = 9; }), "unsupported channel count or sample rate"},
        {"rate 0", with([](Wav &w) { w.rate = 0; }), "unsupported channel count or sample rate"},
        {"12-bit", with([](Wav &w) { w.bits = 12; }), "unsupported sample size"},
        {"block size", with([](Wav &w) { w.blockAlign = 7; }), "inconsistent block size"},
        {"data first", with([](Wav &w) { w.dataFirst = true; }), "sound data before its format"},
        {"no format", with([](Wav &w) { w.withFormat = false; }), "sound data before its format"},
        {"no data", with([](Wav &w) { w.sound.clear(); }), "no sound data"},
        {"half a frame", with([](Wav &w) {
             // A stereo 16-bit frame takes four bytes, so two bytes hold no whole frame.
             w.channels = 2;
             w.sound = {1, 0};
         }),
         "no sound data"},
        {"format cut off", cutFormat, "format chunk cut off"},
        {"eleven minutes", with([](Wav &w) {
             w.bits = 8;
             w.rate = 1000;
             // One byte a frame at 1000 Hz makes this just over 660 seconds, beyond the reader's
             // limit of 600.
             w.sound.assign(660001, 128);
         }),
         "sound too long"},
    };
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedWav, testing::ValuesIn(badWavs()),
                         [](const testing::TestParamInfo<BadWav> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "rate 0" becomes "rate_0".
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(WavFile, MissingFileGivesAReason)
{
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(readWavFile("/nonexistent/cup.wav", samples, error));
    EXPECT_EQ(error, "cannot open /nonexistent/cup.wav");
}

TEST(WavFile, WrittenSoundReadsBackAndAFailedWriteSaysWhy)
{
    std::string folder = (std::filesystem::temp_directory_path() / "wavfile-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters in place, so folder holds the real
    // path from here on.
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::string path = folder + "/sound.wav";
    const std::vector<int16_t> sound {0, 1, -1, 32767, -32768, 1234};
    std::string error;
    ASSERT_TRUE(writeWavFile(path, sound, error)) << error;
    std::vector<int16_t> read;
    ASSERT_TRUE(readWavFile(path, read, error)) << error;
    EXPECT_EQ(read, sound);
    // The folder "none" does not exist, so opening the temporary file fails. The message names
    // that file, with a suffix after the path, hence the search for a fragment.
    EXPECT_FALSE(writeWavFile(folder + "/none/sound.wav", sound, error));
    EXPECT_NE(error.find("none/sound.wav"), std::string::npos);
    std::filesystem::remove_all(folder);
}
