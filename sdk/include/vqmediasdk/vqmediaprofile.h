#pragma once

#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/zorvi_export.h"

#include <memory>
#include <string>

namespace zorvi {

// Numbers the engine gives meaning to; they pass through unchanged.
enum MediaType : int { MEDIA_AUDIO = 1, MEDIA_VIDEO = 2, MEDIA_AUDIO_VIDEO = 3 };
enum VideoDataSource : int { VIDEO_SOURCE_CAMERA = 0 };
enum VideoDataType : int { VIDEO_DATA_I420 = 2 };
enum ContentType : int { CONTENT_DEFAULT = 2 };
enum EncodeLevel : int { ENCODE_LEVEL_DEFAULT = 3 };
enum AudioCodec : int { AUDIO_CODEC_1 = 1, AUDIO_CODEC_2, AUDIO_CODEC_3, AUDIO_CODEC_4, AUDIO_CODEC_5 };
enum H264CodecType : int { H264_CODEC_DEFAULT = 1 };
// Presets: tens give the size (160 x 90 up to 1920 x 1080), units the rate.
enum VideoSize : int {
    VIDEO_SIZE_90P_5 = 0,
    VIDEO_SIZE_90P_10 = 1,
    VIDEO_SIZE_180P_10 = 10,
    VIDEO_SIZE_180P_15 = 11,
    VIDEO_SIZE_360P_10 = 20,
    VIDEO_SIZE_360P_15 = 21,
    VIDEO_SIZE_720P_15 = 30,
    VIDEO_SIZE_720P_30 = 31,
    VIDEO_SIZE_1080P_30 = 40,
    VIDEO_SIZE_1080P_60 = 41,
};

struct VqMediaProfilePrivate;

// Every parameter of one published, played or previewed stream.
class ZORVI_EXPORT VqMediaProfile
{
public:
    VqMediaProfile();
    VqMediaProfile(const VqMediaProfile &other);
    VqMediaProfile &operator=(const VqMediaProfile &other);
    ~VqMediaProfile();

    VqDeviceInfo micInfo() const;
    void setMicInfo(const VqDeviceInfo &info);
    VqDeviceInfo soundInfo() const;
    void setSoundInfo(const VqDeviceInfo &info);
    VqDeviceInfo cameraInfo() const;
    void setCameraInfo(const VqDeviceInfo &info);
    VideoDataSource videoDataSource() const;
    void setVideoDataSource(VideoDataSource source);
    VideoDataType videoDataType() const;
    void setVideoDataType(VideoDataType type);
    ContentType contentType() const;
    void setContentType(ContentType type);
    MediaType mediaType() const;
    void setMediaType(MediaType type);
    bool customMediaType() const;
    void setCustomMediaType(bool custom);

    // The size, rate and bitrates change only while isCustomSize.
    int videoWidth() const;
    void setVideoWidth(int width);
    int videoHeight() const;
    void setVideoHeight(int height);
    bool isCustomSize() const;
    void setCustomSize(bool custom);
    VideoSize videoSize() const;
    // A preset overwrites size, rate and bitrates whatever isCustomSize says.
    void setVideoSize(VideoSize size);
    int fps() const;
    void setFps(int fps);
    int startBitrate() const;
    void setStartBitrate(int kbps);
    int maxBitrate() const;
    void setMaxBitrate(int kbps);
    int avgBitrate() const;
    void setAvgBitrate(int kbps);
    int targetBitrate() const;
    void setTargetBitrate(int kbps);
    int minBitrate() const;
    void setMinBitrate(int kbps);

    EncodeLevel encodeLevel() const;
    void setEncodeLevel(EncodeLevel level);
    // The codec and its mode move together.
    AudioCodec audioCodec() const;
    void setAudioCodec(AudioCodec codec);
    int audioCodecMode() const;
    void setAudioCodecMode(int mode);
    H264CodecType h264CodecType() const;
    void setH264CodecType(H264CodecType type);
    bool isLive() const;
    void setIsLive(bool live);
    bool isDeinterlaced() const;
    void setIsDeinterlaced(bool deinterlaced);

    std::string roomId() const;
    void setRoomId(const std::string &roomId);
    std::string userId() const;
    void setUserId(const std::string &userId);
    void *winId() const;
    void setWinId(void *window);
    unsigned int aid() const;
    void setAid(unsigned int aid);
    unsigned int vid() const;
    void setVid(unsigned int vid);
    unsigned int localeAid() const;
    void setLocaleAid(unsigned int aid);
    unsigned int localeVid() const;
    void setLocaleVid(unsigned int vid);
    std::string extendJson() const;
    void setExtendJson(const std::string &json);
    bool captrueSound() const;
    void setCaptrueSound(bool capture);
    bool videoHide() const;
    void setVideoHide(bool hide);

    // "<localeAid>_<localeVid>": a local publication's id.
    std::string getMediaId() const;
    // "<aid>_<vid>": a played stream's id.
    std::string getRemoteMediaId() const;
    // Rate, top bitrate and size all at least 1.
    bool isValid() const;

private:
    std::unique_ptr<VqMediaProfilePrivate> d;
};

} // namespace zorvi
