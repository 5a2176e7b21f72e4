#pragma once

#include "vqmediasdk/stream.h"
#include "vqmediasdk/zorvi_export.h"

#include <string>

namespace zorvi {

// What the media SDK tells its host. Every event does nothing unless
// overridden; events come on the SDK's own threads.
class ZORVI_EXPORT VqMediaListener
{
public:
    VqMediaListener();
    VqMediaListener(const VqMediaListener &other);
    VqMediaListener &operator=(const VqMediaListener &other);
    virtual ~VqMediaListener();

    // A member's stream appeared in the room and is not being played.
    virtual void onStreamCreate(const std::string &streamId, const Stream &stream);
    // A local publication or a play was stopped by the SDK.
    virtual void onStreamDestory(const std::string &id);
    // The result of a publish or play attempt; (id, true, "", 0) on success.
    virtual void onStreamResult(const std::string &mediaId, bool ok, const std::string &message, int code);
    // Every stream of the room's list has reported its result.
    virtual void onStreamAll();
    // One YUV 4:2:0 frame of a published, played or previewed stream.
    virtual void onYuvData(const std::string &id, unsigned char *data, int length, int width, int height);
    // A publication or play lost its media server: once per loss, however
    // many rounds of servers fail to take it back. A loss while a round is
    // under way gets a round of its own, and is told after that round's
    // mediaConnect when the stream was lost already.
    virtual void mediaDisconnect(const std::string &id);
    // A publication or play that lost its media server is back on one. For
    // each stream the two alternate, the first mediaDisconnect after the
    // stream's successful onStreamResult, and they come in the order they
    // happened, whichever SDK thread tells them; a stream moved to another
    // server without being lost hears neither.
    virtual void mediaConnect(const std::string &id);
    virtual void mediaLocalPcm(unsigned char *pcm, int length, int sampleRate, int channels);
    virtual void mediaRemotePcm(unsigned char *pcm, int length, int sampleRate, int channels);
    virtual void mediaBandwidth(long upload, long down);
    // An engine alarm; also the engine's version, once.
    virtual void mediaAlarmLog(int level, int type, const std::string &text);
    virtual void mediaStatus(const std::string &id, unsigned packets, unsigned lossPercent, unsigned kbps,
                             bool connected);
    virtual void mediaRemoteVolumeLevel(const std::string &id, unsigned level);
    virtual void mediaLog(int level, const std::string &file, int line, const std::string &function,
                          const std::string &text);
    virtual void mediaInfo(const std::string &id, const std::string &text);
    virtual void mediaError(const std::string &id, const std::string &text);
    // One trace line of the media engine.
    virtual void mediaSdkLog(int level, const std::string &text);
    virtual void mediaSpeedFinished(int loss, int rtt);
    // kind 1 microphone, 2 speaker, 3 camera.
    virtual void mediaDeviceChanged(int kind, bool added, const std::string &deviceId);
    virtual void mediaUseDeviceChanged(int kind, bool added, const std::string &deviceId);
    // The system default microphone (1) or speaker (2) changed.
    virtual void mediaAudioDefaultChanged(int kind);
    virtual void networkChanged(bool connected);
    // An audio device keeps failing: 10019 speaker, 10020 microphone.
    virtual void audioDeviceError(int code);
};

} // namespace zorvi
