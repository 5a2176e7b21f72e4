/*
 * Checks VqMediaProfile and VqDeviceInfo as plain values, then the volume arithmetic of
 * VqDeviceOps, and last its calls through a VqMediaHelper to FakeAveEngine. Many rules are tables:
 * a struct holds one row and a TEST_P body runs once per row, comparing with literals so that a
 * changed default, clamp or rounding fails a row of its own. The profile and device tests share no
 * state. The DeviceVolumes tests queue results in the fake engine for the calls that should fail
 * and then read back the calls it recorded.
 */
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "vqdeviceops.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"

#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/vqmediaprofile.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace zorvi;

namespace {

// These numbers are also the baseline for later tables: the row for size 25 and the rows with
// negative setter input expect them. The default size reads 20 but is not what preset 20 would
// give: the rate here is 15 and the average 600, while setVideoSize(20) gives 10 and 675.
TEST(MediaProfile, DefaultsDescribeA360pStream)
{
    const VqMediaProfile profile;
    EXPECT_EQ(profile.videoWidth(), 640);
    EXPECT_EQ(profile.videoHeight(), 360);
    EXPECT_EQ(profile.fps(), 15);
    EXPECT_EQ(profile.startBitrate(), 600);
    EXPECT_EQ(profile.maxBitrate(), 900);
    EXPECT_EQ(profile.avgBitrate(), 600);
    EXPECT_EQ(profile.targetBitrate(), 900);
    EXPECT_EQ(profile.minBitrate(), 450);
    EXPECT_EQ(profile.mediaType(), MEDIA_AUDIO_VIDEO);
    EXPECT_EQ(profile.audioCodec(), 2);
    EXPECT_EQ(profile.audioCodecMode(), 15);
    EXPECT_EQ(profile.videoSize(), 20);
    EXPECT_EQ(profile.videoDataType(), 2);
    EXPECT_EQ(profile.contentType(), 2);
    EXPECT_EQ(profile.encodeLevel(), 3);
    EXPECT_EQ(profile.h264CodecType(), 1);
    EXPECT_TRUE(profile.isCustomSize());
    EXPECT_TRUE(profile.isValid());
    // No engine runs in this process: the profile names no device.
    EXPECT_EQ(profile.micInfo().deviceIndex(), -1);
    EXPECT_EQ(profile.soundInfo().deviceType(), VqDeviceInfo::Sound);
}

// One preset and what the getters must read after it. The fields are all int and the rows are
// filled by position, so a swapped column still compiles; note that target comes before max, which
// matters for size 40 (2500 and 3000).
struct PresetCase
{
    int size, fps, width, height, start, target, max, min, avg;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PresetCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const PresetCase &c, std::ostream *os)
{
    *os << "size " << c.size;
}

class MediaProfilePreset : public testing::TestWithParam<PresetCase>
{
};

// A preset overwrites everything, custom size or not; other sizes are only
// stored.
TEST_P(MediaProfilePreset, SetsRateSizeAndBitrates)
{
    const PresetCase &c = GetParam();
    // The flag must make no difference here, in contrast to the single-value setters in
    // MediaProfileSetter, which do nothing once it is false.
    for (bool custom : {true, false}) {
        VqMediaProfile profile;
        profile.setCustomSize(custom);
        // The cast lets the table also pass a number that selects no preset, such as 25.
        profile.setVideoSize(VideoSize(c.size));
        EXPECT_EQ(profile.videoSize(), c.size);
        EXPECT_EQ(profile.fps(), c.fps);
        EXPECT_EQ(profile.videoWidth(), c.width);
        EXPECT_EQ(profile.videoHeight(), c.height);
        EXPECT_EQ(profile.startBitrate(), c.start);
        EXPECT_EQ(profile.targetBitrate(), c.target);
        EXPECT_EQ(profile.maxBitrate(), c.max);
        EXPECT_EQ(profile.minBitrate(), c.min);
        EXPECT_EQ(profile.avgBitrate(), c.avg);
    }
}

// In the preset rows avg is the midpoint of max and min, for example (3000 + 1500) / 2 = 2250 for
// size 40. The last row breaks this, because its average is the default 600.
INSTANTIATE_TEST_SUITE_P(Table, MediaProfilePreset,
                         testing::Values(PresetCase {0, 5, 160, 90, 75, 150, 150, 70, 110},
                                         PresetCase {1, 10, 160, 90, 75, 150, 150, 70, 110},
                                         PresetCase {10, 10, 320, 180, 200, 300, 300, 150, 225},
                                         PresetCase {11, 15, 320, 180, 200, 300, 300, 150, 225},
                                         PresetCase {20, 10, 640, 360, 600, 900, 900, 450, 675},
                                         PresetCase {21, 15, 640, 360, 600, 900, 900, 450, 675},
                                         PresetCase {30, 15, 1280, 720, 900, 1200, 1200, 600, 900},
                                         PresetCase {31, 30, 1280, 720, 1000, 1500, 1500, 900, 1200},
                                         PresetCase {40, 30, 1920, 1080, 2000, 2500, 3000, 1500, 2250},
                                         PresetCase {41, 60, 1920, 1080, 4000, 5000, 6000, 3000, 4500},
                                         // Not a preset: the defaults stay.
                                         PresetCase {25, 15, 640, 360, 600, 900, 900, 450, 600}));

// Pointers to member functions let one test body drive any setter and getter pair that works on
// int. The getter must read stored after the setter was given value; the two differ where the
// input is clamped.
struct SetterCase
{
    const char *name;
    void (VqMediaProfile::*set)(int);
    int (VqMediaProfile::*get)() const;
    int value;
    int stored;
};

void PrintTo(const SetterCase &c, std::ostream *os)
{
    *os << c.name;
}

class MediaProfileSetter : public testing::TestWithParam<SetterCase>
{
};

// While the size is custom the setters store (clamped); otherwise nothing
// changes.
TEST_P(MediaProfileSetter, ClampsOnlyWhileCustom)
{
    const SetterCase &c = GetParam();
    VqMediaProfile profile;
    // Read before the setter runs, because this is what the second profile, with its size fixed,
    // must still hold at the end.
    const int before = (profile.*c.get)();
    (profile.*c.set)(c.value);
    EXPECT_EQ((profile.*c.get)(), c.stored);
    VqMediaProfile fixed;
    // The flag has to be cleared before the setter is called; a fresh profile is custom and would
    // take the value.
    fixed.setCustomSize(false);
    (fixed.*c.set)(c.value);
    EXPECT_EQ((fixed.*c.get)(), before);
}

// Too large a value ends at the top (rate 60, width 1920, height 1080), while a negative one ends
// at the default and not at 0: width -5 reads 640. The bitrate rows are stored as given.
// GoogleTest builds the test names from the lambda, so the names must be unique and hold letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MediaProfileSetter,
    testing::Values(
        SetterCase {"FpsAboveTop", &VqMediaProfile::setFps, &VqMediaProfile::fps, 90, 60},
        SetterCase {"FpsNegative", &VqMediaProfile::setFps, &VqMediaProfile::fps, -1, 15},
        SetterCase {"FpsInRange", &VqMediaProfile::setFps, &VqMediaProfile::fps, 24, 24},
        SetterCase {"WidthAboveTop", &VqMediaProfile::setVideoWidth, &VqMediaProfile::videoWidth, 4000, 1920},
        SetterCase {"WidthNegative", &VqMediaProfile::setVideoWidth, &VqMediaProfile::videoWidth, -5, 640},
        SetterCase {"HeightAboveTop", &VqMediaProfile::setVideoHeight, &VqMediaProfile::videoHeight, 2000, 1080},
        SetterCase {"HeightNegative", &VqMediaProfile::setVideoHeight, &VqMediaProfile::videoHeight, -5, 360},
        SetterCase {"StartBitrate", &VqMediaProfile::setStartBitrate, &VqMediaProfile::startBitrate, 700, 700},
        SetterCase {"MaxBitrate", &VqMediaProfile::setMaxBitrate, &VqMediaProfile::maxBitrate, 1000, 1000},
        SetterCase {"AvgBitrate", &VqMediaProfile::setAvgBitrate, &VqMediaProfile::avgBitrate, 650, 650},
        SetterCase {"TargetBitrate", &VqMediaProfile::setTargetBitrate, &VqMediaProfile::targetBitrate, 950, 950},
        SetterCase {"MinBitrate", &VqMediaProfile::setMinBitrate, &VqMediaProfile::minBitrate, 300, 300}),
    [](const testing::TestParamInfo<SetterCase> &info) { return info.param.name; });

TEST(MediaProfile, CodecAndModeMoveTogether)
{
    // Each pair is codec, then mode, and is checked in both directions on a fresh profile, so
    // neither setter can lean on the other having run.
    const int pairs[][2] = {{1, 24}, {2, 15}, {3, 13}, {4, 17}, {5, 16}};
    for (const auto &pair : pairs) {
        VqMediaProfile byCodec;
        byCodec.setAudioCodec(AudioCodec(pair[0]));
        EXPECT_EQ(byCodec.audioCodecMode(), pair[1]) << pair[0];
        VqMediaProfile byMode;
        byMode.setAudioCodecMode(pair[1]);
        EXPECT_EQ(byMode.audioCodec(), pair[0]) << pair[1];
    }
    // Values outside the table do not drag the partner along: mode 20 is stored but the codec
    // stays 2, and codec 9 leaves that mode at 20.
    VqMediaProfile other;
    other.setAudioCodecMode(20);
    EXPECT_EQ(other.audioCodec(), 2);
    EXPECT_EQ(other.audioCodecMode(), 20);
    other.setAudioCodec(AudioCodec(9));
    EXPECT_EQ(other.audioCodecMode(), 20);
}

// Type 2 is accepted while the profile is not live; the same request made after setIsLive(true)
// must end at 1.
TEST(MediaProfile, LiveStreamsKeepTheFirstCodecType)
{
    VqMediaProfile profile;
    profile.setH264CodecType(H264CodecType(2));
    EXPECT_EQ(profile.h264CodecType(), 2);
    profile.setIsLive(true);
    profile.setH264CodecType(H264CodecType(2));
    EXPECT_EQ(profile.h264CodecType(), 1);
}

TEST(MediaProfile, IdsAndValidity)
{
    VqMediaProfile profile;
    profile.setLocaleAid(12);
    profile.setLocaleVid(34);
    // The largest 32-bit unsigned value: an id that passed through a signed int would be printed
    // as -1.
    profile.setAid(4294967295u);
    profile.setVid(0);
    EXPECT_EQ(profile.getMediaId(), "12_34");
    EXPECT_EQ(profile.getRemoteMediaId(), "4294967295_0");
    // A rate of 0 must get through and make the profile invalid. Replacing it by 15, as happens
    // for -1, would hide it.
    profile.setFps(0);
    EXPECT_FALSE(profile.isValid());

    // Copies are deep: a change to the copy leaves the original.
    VqMediaProfile copy = profile;
    VqDeviceInfo camera;
    camera.setDeviceName("cam");
    copy.setCameraInfo(camera);
    copy.setExtendJson("{}");
    EXPECT_EQ(profile.cameraInfo().deviceName(), "");
    EXPECT_EQ(profile.extendJson(), "");
    EXPECT_EQ(copy.getMediaId(), "12_34");
}

struct NameCase
{
    const char *name;
    std::string given;
    std::string stored;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeviceName : public testing::TestWithParam<NameCase>
{
};

// Long names keep their end, which tells devices apart, and never start
// inside a character.
TEST_P(DeviceName, KeepsAtMostTheLast256Bytes)
{
    VqDeviceInfo device;
    device.setDeviceName(GetParam().given);
    EXPECT_EQ(device.deviceName(), GetParam().stored);
}

std::string repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// For 300 bytes the cut falls at 300 - 256 = 44, inside the character at bytes 42 to 44, so it
// moves on to 45 and leaves 255 bytes, or 85 characters. The four-byte row has 1 + 280 = 281
// bytes; its cut at 25 lies on a boundary, so the full 256 bytes, or 64 characters, stay.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceName,
    testing::Values(NameCase {"Short", "USB Mic", "USB Mic"},
                    NameCase {"Exactly256", repeated("a", 256), repeated("a", 256)},
                    NameCase {"Ascii300", repeated("a", 44) + repeated("b", 256), repeated("b", 256)},
                    // 300 bytes of a three-byte character: the cut at 44 would split one.
                    NameCase {"ThreeByteCharacters", repeated("\xE2\x82\xAC", 100), repeated("\xE2\x82\xAC", 85)},
                    NameCase {"FourByteCharacters", "x" + repeated("\xF0\x9F\x8E\xA4", 70),
                              repeated("\xF0\x9F\x8E\xA4", 64)}),
    [](const testing::TestParamInfo<NameCase> &info) { return info.param.name; });

// Covers construction from another record and assignment: the change to "u2" must not show in the
// source until the copy is assigned back.
TEST(DeviceInfo, RecordsCopyByValue)
{
    VqDeviceInfo device;
    EXPECT_EQ(device.deviceIndex(), -1);
    EXPECT_EQ(device.deviceType(), VqDeviceInfo::Mic);
    device.setDeviceUuid("u1");
    device.setDeviceId(7);
    VqDeviceInfo copy(device);
    copy.setDeviceUuid("u2");
    EXPECT_EQ(device.deviceUuid(), "u1");
    EXPECT_EQ(copy.deviceId(), 7u);
    device = copy;
    EXPECT_EQ(device.deviceUuid(), "u2");
}

struct VolumeCase
{
    int percent;
    int engine;
};

class VolumeConversion : public testing::TestWithParam<VolumeCase>
{
};

TEST_P(VolumeConversion, PercentToEngine)
{
    EXPECT_EQ(VqDeviceOps::percentToEngine(GetParam().percent), GetParam().engine);
}

// The rows fit percent * 255 / 100 rounded down: 99 gives 252.45 and so 252. The exception is 100,
// which must give 254 and not 255.
INSTANTIATE_TEST_SUITE_P(Table, VolumeConversion,
                         testing::Values(VolumeCase {100, 254}, VolumeCase {50, 127}, VolumeCase {1, 2},
                                         VolumeCase {0, 0}, VolumeCase {99, 252}));

// Also rounded down: 127 * 100 / 255 is 49.8 and reads 49. A round trip can therefore lose a
// point, as 50 percent becomes 127 and comes back as 49.
TEST(VolumeConversion, EngineToPercent)
{
    EXPECT_EQ(VqDeviceOps::engineToPercent(127), 49);
    EXPECT_EQ(VqDeviceOps::engineToPercent(255), 100);
    EXPECT_EQ(VqDeviceOps::engineToPercent(254), 99);
    EXPECT_EQ(VqDeviceOps::engineToPercent(0), 0);
}

// The engine volumes through a helper over the fake engine.
class DeviceVolumes : public testing::Test
{
protected:
    // The order of these members matters: helper is built from the three above it and ops from
    // helper, and destruction runs the other way round.
    FakeAveEngine engine;
    VqMediaBridge sink;
    FakeAudioEndpoints audio;
    VqMediaHelper helper {engine, sink, audio};
    VqDeviceOps ops {helper};
};

TEST_F(DeviceVolumes, PercentGoesToTheEngineOnlyForASelectedDevice)
{
    // No selection has been tried yet and both volumes still reach the engine. What holds a volume
    // back in the second half is a selection that failed, not the lack of one.
    ops.setMicVolume(100);
    ops.setSoundVolume(50);
    engine.AveGetMicVolume(nullptr);
    const std::vector<FakeAveCall> calls = engine.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "AveSetMicVolume");
    EXPECT_EQ(calls[0].args, std::vector<std::string> {"254"});
    EXPECT_EQ(calls[1].name, "AveSetSpeakerVolume");
    EXPECT_EQ(calls[1].args, std::vector<std::string> {"127"});

    // A microphone selection that failed: no volume reaches the engine.
    engine.clearCalls();
    engine.setMicrophones({{"m1", "Mic"}});
    helper.initSdk("zorvi");
    // The engine's -5 must come back unchanged from setMicDevice; afterwards both the percent
    // setter and the raw one have to stay silent.
    engine.setResults("AveSetRecordingDevice", {-5});
    EXPECT_EQ(helper.setMicDevice(0, true, ""), -5);
    ops.setMicVolume(30);
    ops.setRealMicVolume(30);
    EXPECT_EQ(engine.callCount("AveSetMicVolume"), 0);
}

TEST_F(DeviceVolumes, AFailingGetterReadsZero)
{
    // Set on the engine directly, past the percent conversion, so that the raw 127 and 200 are
    // known: the percent getter turns 127 into 49, the real one hands back 200 as it is.
    engine.AveSetMicVolume(127);
    engine.AveSetSpeakerVolume(200);
    EXPECT_EQ(ops.getMicVolume(), 49);
    EXPECT_EQ(ops.getRealSoundVolume(), 200);
    // One failure for each getter call that follows: two on the microphone, one on the speaker. A
    // caller reads 0 and cannot tell a failure from silence.
    engine.setResults("AveGetMicVolume", {-1, -1});
    engine.setResults("AveGetSpeakerVolume", {-1});
    EXPECT_EQ(ops.getMicVolume(), 0);
    EXPECT_EQ(ops.getRealMicVolume(), 0);
    EXPECT_EQ(ops.getSoundVolume(), 0);
}

} // namespace
