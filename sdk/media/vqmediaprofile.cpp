/*
 * Holds the settings of one stream, from devices and picture size to bitrates and ids, in a
 * private record behind mostly generated getters and setters. Many setters just store, but some
 * work together: the custom-size flag decides whether single sizes, rates and bitrates may change,
 * setVideoSize fills them from a table, and audio codec and codec mode pull each other along. A
 * profile starts with fixed defaults and takes the default microphone and speaker when the helper
 * is already started. The setters do not call isValid; that check is left to the caller.
 */
#include "vqmediasdk/vqmediaprofile.h"

#include "v3/entity/privatecopy.h"
#include "vqmediahelper.h"

#include <iterator>

namespace zorvi {

namespace {

// One row of kPresets. Rows are filled by position, so the order of the members and of the numbers
// in the table must change together.
struct Preset
{
    VideoSize size;
    int fps, width, height, startBitrate, targetBitrate, maxBitrate, minBitrate;
};

// Each size here has one row. Target and maximum are equal up to 720p; the two 1080p rows differ,
// such as 2500 and 3000 at 30 frames.
constexpr Preset kPresets[] = {
    {VIDEO_SIZE_90P_5, 5, 160, 90, 75, 150, 150, 70},
    {VIDEO_SIZE_90P_10, 10, 160, 90, 75, 150, 150, 70},
    {VIDEO_SIZE_180P_10, 10, 320, 180, 200, 300, 300, 150},
    {VIDEO_SIZE_180P_15, 15, 320, 180, 200, 300, 300, 150},
    {VIDEO_SIZE_360P_10, 10, 640, 360, 600, 900, 900, 450},
    {VIDEO_SIZE_360P_15, 15, 640, 360, 600, 900, 900, 450},
    {VIDEO_SIZE_720P_15, 15, 1280, 720, 900, 1200, 1200, 600},
    {VIDEO_SIZE_720P_30, 30, 1280, 720, 1000, 1500, 1500, 900},
    {VIDEO_SIZE_1080P_30, 30, 1920, 1080, 2000, 2500, 3000, 1500},
    {VIDEO_SIZE_1080P_60, 60, 1920, 1080, 4000, 5000, 6000, 3000},
};

struct CodecMode
{
    int codec;
    int mode;
};

// No codec and no mode occurs twice, so the table can be searched from either side: codec 3 gives
// mode 13 and mode 13 gives codec 3. With a repeated mode, the last row would win in
// setAudioCodecMode.
constexpr CodecMode kCodecModes[] = {{1, 24}, {2, 15}, {3, 13}, {4, 17}, {5, 16}};

// Above top stores top; below zero stores the default.
int clamped(int value, int top, int fallback)
{
    // With top 1920 and fallback 640, 4000 becomes 1920 and -1 becomes 640, while 0 stays 0 and is
    // left for isValid to turn down.
    return value > top ? top : value < 0 ? fallback : value;
}

} // namespace

// The record behind one profile. Its starting numbers are not those of a preset call:
// setVideoSize(VIDEO_SIZE_360P_10) would give 10 frames and an average bitrate of 675, not the 15
// and 600 set here.
struct VqMediaProfilePrivate
{
    VqDeviceInfo micInfo = VqMediaHelper::emptyRecord(VqDeviceInfo::Mic);
    VqDeviceInfo soundInfo = VqMediaHelper::emptyRecord(VqDeviceInfo::Sound);
    VqDeviceInfo cameraInfo;
    VideoDataSource videoDataSource = VIDEO_SOURCE_CAMERA;
    VideoDataType videoDataType = VIDEO_DATA_I420;
    ContentType contentType = CONTENT_DEFAULT;
    MediaType mediaType = MEDIA_AUDIO_VIDEO;
    bool customMediaType = false;
    int videoWidth = 640;
    int videoHeight = 360;
    // While this is false, the single setters for size, rate and bitrates return without storing;
    // setVideoSize works either way.
    bool isCustomSize = true;
    VideoSize videoSize = VIDEO_SIZE_360P_10;
    int fps = 15;
    int startBitrate = 600;
    int maxBitrate = 900;
    int avgBitrate = 600;
    int targetBitrate = 900;
    int minBitrate = 450;
    EncodeLevel encodeLevel = ENCODE_LEVEL_DEFAULT;
    AudioCodec audioCodec = AUDIO_CODEC_2;
    // Paired with audioCodec through kCodecModes; setting either one updates the other when the
    // table knows it.
    int audioCodecMode = 15;
    H264CodecType h264CodecType = H264_CODEC_DEFAULT;
    // Looked at only when setH264CodecType runs, so set this before the codec type.
    bool isLive = false;
    bool isDeinterlaced = false;
    std::string roomId;
    std::string userId;
    // Neither owned nor released by the profile.
    void *winId = nullptr;
    unsigned int aid = 0;
    unsigned int vid = 0;
    unsigned int localeAid = 0;
    unsigned int localeVid = 0;
    std::string extendJson;
    bool captrueSound = false;
    bool videoHide = false;
};

// Before the engine is up there is no default device to ask for (the
// question would wait for it): the profile then names none.
VqMediaProfile::VqMediaProfile()
    : d(std::make_unique<VqMediaProfilePrivate>())
{
    if (VqMediaHelper *helper = VqMediaHelper::startedInstance()) {
        // The camera is not asked for here; its record stays as its own constructor made it until
        // setCameraInfo.
        d->micInfo = helper->getDefaultMic();
        d->soundInfo = helper->getDefaultSound();
    }
}

VqMediaProfile::VqMediaProfile(const VqMediaProfile &other)
    : d(clonePrivate(other.d))
{ }

VqMediaProfile &VqMediaProfile::operator=(const VqMediaProfile &other)
{
    if (this != &other)
        assignPrivate(d, other.d);
    return *this;
}

// VqMediaProfilePrivate is a complete type here, which destroying the record needs.
VqMediaProfile::~VqMediaProfile() = default;

#define PLAIN_FIELD(Type, getter, setter, field)                                                                       \
    Type VqMediaProfile::getter() const                                                                                \
    {                                                                                                                  \
        return d->field;                                                                                               \
    }                                                                                                                  \
    void VqMediaProfile::setter(Type value)                                                                            \
    {                                                                                                                  \
        d->field = value;                                                                                              \
    }

#define TEXT_FIELD(getter, setter, field)                                                                              \
    std::string VqMediaProfile::getter() const                                                                         \
    {                                                                                                                  \
        return d->field;                                                                                               \
    }                                                                                                                  \
    void VqMediaProfile::setter(const std::string &value)                                                              \
    {                                                                                                                  \
        d->field = value;                                                                                              \
    }

#define DEVICE_FIELD(getter, setter, field)                                                                            \
    VqDeviceInfo VqMediaProfile::getter() const                                                                        \
    {                                                                                                                  \
        return d->field;                                                                                               \
    }                                                                                                                  \
    void VqMediaProfile::setter(const VqDeviceInfo &value)                                                             \
    {                                                                                                                  \
        d->field = value;                                                                                              \
    }

// Sizes, rate and bitrates follow the host only while the size is custom.
#define CUSTOM_FIELD(getter, setter, field, store)                                                                     \
    int VqMediaProfile::getter() const                                                                                 \
    {                                                                                                                  \
        return d->field;                                                                                               \
    }                                                                                                                  \
    void VqMediaProfile::setter(int value)                                                                             \
    {                                                                                                                  \
        if (d->isCustomSize)                                                                                           \
            d->field = store;                                                                                          \
    }

// store is an expression over the setter's parameter value, evaluated only when the size is
// custom. setVideoWidth(4000) then stores 1920 and setFps(-1) stores 15. Bitrates pass through
// unclamped, whatever their sign or their order to each other. To set single values, the
// custom-size flag must be on first.
DEVICE_FIELD(micInfo, setMicInfo, micInfo)
DEVICE_FIELD(soundInfo, setSoundInfo, soundInfo)
DEVICE_FIELD(cameraInfo, setCameraInfo, cameraInfo)
PLAIN_FIELD(VideoDataSource, videoDataSource, setVideoDataSource, videoDataSource)
PLAIN_FIELD(VideoDataType, videoDataType, setVideoDataType, videoDataType)
PLAIN_FIELD(ContentType, contentType, setContentType, contentType)
PLAIN_FIELD(MediaType, mediaType, setMediaType, mediaType)
PLAIN_FIELD(bool, customMediaType, setCustomMediaType, customMediaType)
CUSTOM_FIELD(videoWidth, setVideoWidth, videoWidth, clamped(value, 1920, 640))
CUSTOM_FIELD(videoHeight, setVideoHeight, videoHeight, clamped(value, 1080, 360))
PLAIN_FIELD(bool, isCustomSize, setCustomSize, isCustomSize)
CUSTOM_FIELD(fps, setFps, fps, clamped(value, 60, 15))
CUSTOM_FIELD(startBitrate, setStartBitrate, startBitrate, value)
CUSTOM_FIELD(maxBitrate, setMaxBitrate, maxBitrate, value)
CUSTOM_FIELD(avgBitrate, setAvgBitrate, avgBitrate, value)
CUSTOM_FIELD(targetBitrate, setTargetBitrate, targetBitrate, value)
CUSTOM_FIELD(minBitrate, setMinBitrate, minBitrate, value)
PLAIN_FIELD(EncodeLevel, encodeLevel, setEncodeLevel, encodeLevel)
PLAIN_FIELD(bool, isLive, setIsLive, isLive)
PLAIN_FIELD(bool, isDeinterlaced, setIsDeinterlaced, isDeinterlaced)
TEXT_FIELD(roomId, setRoomId, roomId)
TEXT_FIELD(userId, setUserId, userId)
PLAIN_FIELD(void *, winId, setWinId, winId)
PLAIN_FIELD(unsigned int, aid, setAid, aid)
PLAIN_FIELD(unsigned int, vid, setVid, vid)
PLAIN_FIELD(unsigned int, localeAid, setLocaleAid, localeAid)
PLAIN_FIELD(unsigned int, localeVid, setLocaleVid, localeVid)
TEXT_FIELD(extendJson, setExtendJson, extendJson)
PLAIN_FIELD(bool, captrueSound, setCaptrueSound, captrueSound)
PLAIN_FIELD(bool, videoHide, setVideoHide, videoHide)

#undef PLAIN_FIELD
#undef TEXT_FIELD
#undef DEVICE_FIELD
#undef CUSTOM_FIELD

VideoSize VqMediaProfile::videoSize() const
{
    return d->videoSize;
}

// Takes effect whatever the custom-size flag says and leaves that flag alone, so with it on, later
// single setters still change what the preset filled in. VIDEO_SIZE_720P_15 gives 1280x720 at 15
// frames with start 900, target and maximum 1200 and minimum 600. A size without a row changes
// videoSize only.
void VqMediaProfile::setVideoSize(VideoSize size)
{
    d->videoSize = size;
    for (const Preset &preset : kPresets) {
        if (preset.size != size)
            continue;
        d->fps = preset.fps;
        d->videoWidth = preset.width;
        d->videoHeight = preset.height;
        d->startBitrate = preset.startBitrate;
        d->targetBitrate = preset.targetBitrate;
        d->maxBitrate = preset.maxBitrate;
        d->minBitrate = preset.minBitrate;
        // The table has no average, so it is the middle of the limits: (1500 + 3000) / 2 = 2250
        // for 1080p at 30 frames.
        d->avgBitrate = (preset.minBitrate + preset.maxBitrate) / 2;
        return;
    }
}

AudioCodec VqMediaProfile::audioCodec() const
{
    return d->audioCodec;
}

// Codec 4 brings mode 17 with it. A codec outside the table is stored too, but the mode then stays
// as it was.
void VqMediaProfile::setAudioCodec(AudioCodec codec)
{
    d->audioCodec = codec;
    for (const CodecMode &pair : kCodecModes) {
        if (pair.codec == codec)
            d->audioCodecMode = pair.mode;
    }
}

int VqMediaProfile::audioCodecMode() const
{
    return d->audioCodecMode;
}

// The reverse of setAudioCodec: mode 16 selects codec 5, and a mode outside the table is stored
// while the codec stays. After two calls with known values, the later one decides the pair.
void VqMediaProfile::setAudioCodecMode(int mode)
{
    d->audioCodecMode = mode;
    for (const CodecMode &pair : kCodecModes) {
        if (pair.mode == mode)
            d->audioCodec = AudioCodec(pair.codec);
    }
}

H264CodecType VqMediaProfile::h264CodecType() const
{
    return d->h264CodecType;
}

// A live stream always uses the first codec type.
void VqMediaProfile::setH264CodecType(H264CodecType type)
{
    d->h264CodecType = d->isLive ? H264_CODEC_DEFAULT : type;
}

// Local ids 12 and 34 give "12_34"; a profile with neither set gives "0_0".
std::string VqMediaProfile::getMediaId() const
{
    return std::to_string(d->localeAid) + "_" + std::to_string(d->localeVid);
}

std::string VqMediaProfile::getRemoteMediaId() const
{
    return std::to_string(d->aid) + "_" + std::to_string(d->vid);
}

// Catches the zeros that clamped lets through and a maximum bitrate below 1, which is stored
// unclamped. The other bitrates, the devices and the ids are not looked at.
bool VqMediaProfile::isValid() const
{
    return d->fps >= 1 && d->maxBitrate >= 1 && d->videoWidth >= 1 && d->videoHeight >= 1;
}

} // namespace zorvi
