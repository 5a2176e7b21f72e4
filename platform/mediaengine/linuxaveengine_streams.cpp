// The local engine's publications and plays.
#include "linuxaveengine.h"

#include "playstream.h"
#include "publishstream.h"
#include "serverjoin.h"
#include "udplink.h"

#include <algorithm>

namespace {

// Starts, stops, moves and adjusts the streams sent to and played from media servers, each known
// to the caller by a handle. A start call joins the server first and only then creates the stream
// and puts it in m_publish or m_play, where the network thread finds it. Other calls look the
// stream up under m_mutex and work on a shared pointer after the lock is released. A stop call
// takes the stream out of its map before closing it. Calls that start or stop a publication's
// sound, or change its source, also have updatePublicationSound work out anew what the
// publications together need.
constexpr int kDefaultFps = 15;

// Type 1 is the one AveStartPublishStream accepts without a picture size.
bool isMediaType(int mediaType)
{
    return mediaType >= 1 && mediaType <= 3;
}

// The caller holds m_mutex. The copied pointer keeps the stream alive after the lock is gone, and
// out stays as it was when the handle is unknown.
template<class Stream>
int findStream(const std::map<int, std::shared_ptr<Stream>> &streams, int handle, std::shared_ptr<Stream> &out)
{
    auto found = streams.find(handle);
    if (found == streams.end())
        return AveErrUnknownHandle;
    out = found->second;
    return AveOk;
}

// The caller holds m_mutex. Finding and erasing under one lock means that of two stop calls for
// the same handle just one gets the stream; the other gets null. The copy is made before the
// erase, which drops the map's own reference.
template<class Stream> std::shared_ptr<Stream> takeStream(std::map<int, std::shared_ptr<Stream>> &streams, int handle)
{
    auto found = streams.find(handle);
    if (found == streams.end())
        return nullptr;
    std::shared_ptr<Stream> stream = found->second;
    streams.erase(found);
    return stream;
}

// The map runs in handle order, so when several streams match, the one with the lowest handle is
// taken. The caller holds m_mutex.
template<class Stream>
std::shared_ptr<Stream> matchingStream(const std::map<int, std::shared_ptr<Stream>> &streams, int mediaType,
                                       unsigned vid, unsigned aid)
{
    for (const auto &entry : streams)
        if (entry.second->matches(mediaType, vid, aid))
            return entry.second;
    return nullptr;
}

} // namespace

// Takes m_mutex itself, and that mutex is not recursive, so neither this nor withPublish may be
// called with it held.
int LinuxAveEngine::checkPublish(int handle, std::shared_ptr<PublishStream> &stream) const
{
    if (!m_created)
        return AveErrNotCreated;
    std::lock_guard<std::mutex> lock(m_mutex);
    return findStream(m_publish, handle, stream);
}

int LinuxAveEngine::checkPlay(int handle, std::shared_ptr<PlayStream> &stream) const
{
    if (!m_created)
        return AveErrNotCreated;
    std::lock_guard<std::mutex> lock(m_mutex);
    return findStream(m_play, handle, stream);
}

// Waits for the server's answer, so it is called without m_mutex; otherwise the network thread and
// every handle lookup would stand still for as long. On failure link is left untouched and the
// newly opened one is dropped on return.
int LinuxAveEngine::joinServer(MediaPacket &hello, const char *userData, const char *ip, int port,
                               std::shared_ptr<UdpLink> &link) const
{
    hello.kind = MediaPacketKind::Hello;
    hello.userData = userData ? userData : "";
    // Checked before a socket is opened. User data of exactly kMaxMediaUserDataBytes still passes,
    // and null counts as empty.
    if (!ip || hello.userData.size() > kMaxMediaUserDataBytes)
        return AveErrInvalidArgument;
    std::unique_ptr<UdpLink> opened = UdpLink::connect(ip, port);
    if (!opened) {
        m_trace.format(AveTraceError, "no media server can be at %s port %d", ip, port);
        return AveErrInvalidArgument;
    }
    const int result = joinMediaServer(*opened, hello, m_timings.joinTimeoutMs, m_timings.joinResendMs);
    if (result != AveOk) {
        m_trace.format(AveTraceWarning, "media server %s did not take stream %u/%u", opened->peer().c_str(), hello.vid,
                       hello.aid);
        return result;
    }
    link = std::move(opened);
    return AveOk;
}

// The new server must accept before the stream is touched, so a failed move returns its error with
// the stream still on its old link.
int LinuxAveEngine::moveStream(ServerStream &stream, MediaRole role, const char *userData, const char *ip, int port)
{
    MediaPacket hello;
    hello.role = role;
    // The type and ids come from the stream itself, so the new server is asked for the same thing
    // whatever the caller used to find it.
    hello.mediaType = uint8_t(stream.mediaType());
    hello.vid = stream.vid();
    hello.aid = stream.aid();
    std::shared_ptr<UdpLink> link;
    const int result = joinServer(hello, userData, ip, port, link);
    if (result != AveOk)
        return result;
    stream.moveTo(link);
    // The network thread may be polling the old link's descriptor; without the wake it could go on
    // for up to a second before collecting the new one.
    wakeNetwork();
    m_trace.format(AveTraceInfo, "stream %d moved to %s", stream.handle(), link->peer().c_str());
    return AveOk;
}

void LinuxAveEngine::retire(const std::shared_ptr<ServerStream> &stream)
{
    stream->close();
    // Never wait here with m_mutex held: beat takes m_mutex inside the pass, so the two threads
    // would block each other for good.
    waitNetworkPass();
}

int LinuxAveEngine::AveStartPublishStream(int *handle, int mediaType, unsigned vid, unsigned aid, int, int,
                                          int audioCodec, int, int width, int height, int, const char *userData,
                                          const char *ip, int port)
{
    if (!m_created)
        return AveErrNotCreated;
    // Type 1 passes with any width and height; the other types need a size for which
    // mediaFrameBytes gives something other than 0.
    if (!handle || !isMediaType(mediaType) || (mediaType != 1 && mediaFrameBytes(width, height) == 0))
        return AveErrInvalidArgument;
    MediaPacket hello;
    hello.role = MediaRole::Publish;
    hello.mediaType = uint8_t(mediaType);
    hello.vid = vid;
    hello.aid = aid;
    std::shared_ptr<UdpLink> link;
    // Joining comes before the handle is drawn and the map entry made, so a refusal leaves nothing
    // to undo and *handle unwritten.
    const int result = joinServer(hello, userData, ip, port, link);
    if (result != AveOk)
        return result;
    // The call carries no frame rate, so the stream begins with kDefaultFps until
    // AveSetVideoSendCodec or the reconfiguring call gives one.
    auto stream = std::make_shared<PublishStream>(
        newHandle(), hello, link, capture::VideoFormat {width, height, kDefaultFps}, m_observer, m_trace);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_publish[stream->handle()] = stream;
    }
    // Brings the new socket into the poll now rather than at the next timeout.
    wakeNetwork();
    *handle = stream->handle();
    m_trace.format(AveTraceInfo, "publishing %u/%u (type %d, sound codec %d) on %s as %d", vid, aid, mediaType,
                   audioCodec, link->peer().c_str(), *handle);
    return AveOk;
}

int LinuxAveEngine::AveStopPublishStream(int handle, int, unsigned, unsigned)
{
    if (!m_created)
        return AveErrNotCreated;
    std::shared_ptr<PublishStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stream = takeStream(m_publish, handle);
    }
    if (!stream)
        return AveErrUnknownHandle;
    stream->stopAll();
    // The stream has already left m_publish, so the needs are worked out from the remaining
    // publications alone. With none left both come out false.
    updatePublicationSound();
    retire(stream);
    m_trace.format(AveTraceInfo, "publication %d stopped", handle);
    return AveOk;
}

int LinuxAveEngine::AveRePublish(int mediaType, unsigned vid, unsigned aid, const char *userData, const char *ip,
                                 int port)
{
    if (!m_created)
        return AveErrNotCreated;
    std::shared_ptr<PublishStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock covers the lookup only; moveStream waits for a server and must run without it.
        stream = matchingStream(m_publish, mediaType, vid, aid);
    }
    return stream ? moveStream(*stream, MediaRole::Publish, userData, ip, port) : AveErrUnknownHandle;
}

int LinuxAveEngine::AveSetVideoSendCodec(int handle, int, int width, int height, int, int, int, int, int fps,
                                         const char *codecName, int, int, int, int)
{
    std::shared_ptr<PublishStream> stream;
    const int result = checkPublish(handle, stream);
    if (result != AveOk)
        return result;
    // The name only has to be present. Its text and the bitrates have no effect here; width,
    // height and fps are what reach the stream.
    if (!codecName)
        return AveErrInvalidArgument;
    return stream->setVideoFormat({width, height, fps});
}

int LinuxAveEngine::AveReConfigVideoSendCodecWithNoRestartCapture(int handle, int width, int height, int, int, int,
                                                                  int fps)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        return stream.setVideoFormat({width, height, fps});
    });
}

int LinuxAveEngine::AveSetAudioSendCodec(int handle, int audioCodec)
{
    return withPublish(handle, [&](PublishStream &stream) -> int { return stream.setAudioCodec(audioCodec); });
}

// The needs are shared by all publications. If one sends outside sound only and another takes the
// microphone, both flags are true; when the second stops, sending stays true and microphone turns
// false. The lock is released before m_audio is called, because sendSound takes the same mutex on
// the sound's pace.
int LinuxAveEngine::updatePublicationSound()
{
    bool sending = false;
    bool microphone = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_publish) {
            sending = sending || entry.second->isAudioRunning();
            microphone = microphone || entry.second->takesMicrophone();
        }
    }
    return m_audio->setPublicationNeeds(sending, microphone);
}

// Hands the same block to each publication. Sending happens on a copy of the list, so m_mutex is
// not held while packets go out, and a publication stopped in between stays alive until its turn
// is over.
void LinuxAveEngine::sendSound(const int16_t *microphone, const int16_t *outside)
{
    std::vector<std::shared_ptr<PublishStream>> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_publish)
            publish.push_back(entry.second);
    }
    for (const auto &stream : publish)
        stream->sendSound(microphone, outside);
}

int LinuxAveEngine::AveStartAudioSend(int handle)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        // The stream must count as running before updatePublicationSound looks at it, or its need
        // for the microphone would be missed.
        int result = stream.startAudio();
        if (result == AveOk)
            result = updatePublicationSound();
        // A microphone that does not start leaves the sound off.
        if (result != AveOk) {
            stream.stopAudio();
            // Withdraws the need just announced. Its own result is dropped so that the caller gets
            // the error that made the start fail.
            updatePublicationSound();
        }
        return result;
    });
}

int LinuxAveEngine::AveStopAudioSend(int handle)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        stream.stopAudio();
        return updatePublicationSound();
    });
}

int LinuxAveEngine::AveAudioSendPause(int handle, int send)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        // The needs are not worked out again here, so pausing does not release the microphone and
        // resuming does not have to start it.
        stream.setAudioSending(send != 0);
        return AveOk;
    });
}

int LinuxAveEngine::AveStartVideoCapture(int handle, int cameraIndex, void *)
{
    std::shared_ptr<PublishStream> stream;
    int result = checkPublish(handle, stream);
    if (result != AveOk)
        return result;
    // Asked before the camera is opened, so a publication without pictures never takes hold of a
    // device.
    if (!stream->hasVideo())
        return AveErrWrongState;
    // When no camera comes back, result holds the reason. Otherwise the stream becomes the
    // camera's owner.
    std::unique_ptr<capture::Camera> camera = m_devices.openCamera(cameraIndex, m_trace, result);
    return camera ? stream->startCamera(std::move(camera)) : result;
}

int LinuxAveEngine::AveStopVideoCapture(int handle, int)
{
    // The flag alone tells this stop from AveStopVideoFakeCapture, which passes true.
    return withPublish(handle, [&](PublishStream &stream) -> int { return stream.stopVideo(false); });
}

int LinuxAveEngine::AveStartVideoFakeCapture(int handle, int, void *)
{
    std::shared_ptr<PublishStream> stream;
    const int result = checkPublish(handle, stream);
    if (result != AveOk)
        return result;
    // The stream calls this whenever it wants a picture. It holds a plain pointer to the engine,
    // so the engine must outlive the capture. The sizes are zeroed first, so with no observer, or
    // one that fills in nothing, the stream sees length 0.
    return stream->startExternal([this, handle](unsigned char *buffer, int *length, int *width, int *height) {
        *length = 0;
        *width = 0;
        *height = 0;
        // Read at each request, so a newly set observer gets the next one, and read once, so the
        // test and the call use the same pointer.
        if (AveObserver *o = m_observer)
            o->OnAveExternalVideoFrameRequest(buffer, length, handle, width, height);
    });
}

int LinuxAveEngine::AveStopVideoFakeCapture(int handle)
{
    return withPublish(handle, [&](PublishStream &stream) -> int { return stream.stopVideo(true); });
}

// A valid handle gets AveOk and a trace line; otherwise the lookup's error comes back. The stream
// itself is not changed.
int LinuxAveEngine::notePublishSwitch(int handle, const char *what, const char *state)
{
    return withPublish(handle, [&](PublishStream &) -> int {
        m_trace.format(AveTraceDetail, "publication %d: %s %s", handle, what, state);
        return AveOk;
    });
}

int LinuxAveEngine::AveCaptureSoundCard(int handle, int on)
{
    return notePublishSwitch(handle, "sound card capture", on ? "on" : "off");
}

int LinuxAveEngine::AveSetSoundCardDevice(int deviceIndex)
{
    if (!m_created)
        return AveErrNotCreated;
    // -1, also the initial value, is accepted without a lookup and so clears the choice. Other
    // indexes must be in the list of speakers.
    if (deviceIndex != -1 && !m_devices.isListed(EngineDevices::Speakers, deviceIndex))
        return AveErrNoDevice;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_soundCardDevice = deviceIndex;
    return AveOk;
}

int LinuxAveEngine::AveEnableMixMicMute(int handle, int mute)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        stream.setMicrophoneMuted(mute != 0);
        m_trace.format(AveTraceDetail, "publication %d: microphone %s", handle, mute ? "muted" : "on");
        return AveOk;
    });
}

int LinuxAveEngine::AveExternalPcmCapture(int handle, int on)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        stream.setOutsideOnly(on != 0);
        m_trace.format(AveTraceDetail, "publication %d: %s", handle,
                       on ? "outside sound only" : "the microphone with outside sound");
        // Switching to outside sound can end the last need for the microphone, and switching back
        // can bring it up again; the answer is then whether that worked.
        return updatePublicationSound();
    });
}

int LinuxAveEngine::AveEnableRemotePCMToMix(int handle, int on)
{
    return notePublishSwitch(handle, "played sound mixed in", on ? "on" : "off");
}

int LinuxAveEngine::AveSetLowBandWidthMode(int handle, int on)
{
    return withPublish(handle, [&](PublishStream &stream) -> int {
        // The sense is reversed: on = 1 stops sending pictures and on = 0 resumes them. Sound is
        // not affected.
        stream.setVideoSending(on == 0);
        return AveOk;
    });
}

int LinuxAveEngine::AveStartPlayStream(int *handle, int mediaType, unsigned localeVid, unsigned localeAid, unsigned vid,
                                       unsigned aid, int, int, int, int, int, int, const char *userData, const char *ip,
                                       int port)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!handle || !isMediaType(mediaType))
        return AveErrInvalidArgument;
    MediaPacket hello;
    hello.role = MediaRole::Play;
    hello.mediaType = uint8_t(mediaType);
    // The server is asked for vid and aid; the locale ids go only to the PlayStream, and AveRePlay
    // later finds the play by them.
    hello.vid = vid;
    hello.aid = aid;
    std::shared_ptr<UdpLink> link;
    const int result = joinServer(hello, userData, ip, port, link);
    if (result != AveOk)
        return result;
    // Turns audioMs into a number of sound blocks. Whole-number division drops the remainder: 65
    // over a block count of 10 gives 6.
    auto stream = std::make_shared<PlayStream>(newHandle(), hello, localeVid, localeAid, link, m_observer, m_trace,
                                               *m_audio, m_timings.audioMs / int(capture::kAudioBlockDuration.count()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_play[stream->handle()] = stream;
    }
    wakeNetwork();
    *handle = stream->handle();
    m_trace.format(AveTraceInfo, "playing %u/%u from %s as %d", vid, aid, link->peer().c_str(), *handle);
    return AveOk;
}

int LinuxAveEngine::AveStopPlayStream(int handle, int, unsigned, unsigned)
{
    if (!m_created)
        return AveErrNotCreated;
    std::shared_ptr<PlayStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stream = takeStream(m_play, handle);
    }
    if (!stream)
        return AveErrUnknownHandle;
    // Retired before its sound is taken off the speaker, so that by then the network thread has
    // finished handling packets for this play.
    retire(stream);
    m_audio->setPlaying(handle, false);
    m_trace.format(AveTraceInfo, "play %d stopped", handle);
    return AveOk;
}

int LinuxAveEngine::AveRePlay(int mediaType, unsigned localeVid, unsigned localeAid, const char *userData,
                              const char *ip, int port)
{
    if (!m_created)
        return AveErrNotCreated;
    std::shared_ptr<PlayStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stream = matchingStream(m_play, mediaType, localeVid, localeAid);
    }
    return stream ? moveStream(*stream, MediaRole::Play, userData, ip, port) : AveErrUnknownHandle;
}

int LinuxAveEngine::AveSetVideoReceiveCodec(int handle, int, int, int, int, int, int, int, int, const char *codecName)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        if (!codecName)
            return AveErrInvalidArgument;
        // Pictures travel as they are; any size up to the largest is taken.
        return stream.hasVideo() ? AveOk : AveErrWrongState;
    });
}

int LinuxAveEngine::AveStartRendererVideo(int handle, void *)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        if (!stream.hasVideo())
            return AveErrWrongState;
        // The window is ignored, since pictures go to the observer. Stopping needs no such check
        // and succeeds for a play without pictures too.
        stream.setRendering(true);
        return AveOk;
    });
}

int LinuxAveEngine::AveStopRendererVideo(int handle, int)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        stream.setRendering(false);
        return AveOk;
    });
}

int LinuxAveEngine::AveStartAudioReceive(int handle)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        if (!stream.hasAudio())
            return AveErrWrongState;
        // Receiving and playing out are separate switches; this one does not touch the speaker.
        stream.setAudioReceiving(true);
        return AveOk;
    });
}

int LinuxAveEngine::AveStopAudioReceive(int handle)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        stream.setAudioReceiving(false);
        return AveOk;
    });
}

int LinuxAveEngine::AveStartAudioPlayout(int handle)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        if (!stream.hasAudio())
            return AveErrWrongState;
        const int result = m_audio->setPlaying(handle, true);
        // The stream's flag follows the speaker's answer, so a failed start leaves it off and the
        // caller gets the error.
        stream.setAudioPlaying(result == AveOk);
        return result;
    });
}

int LinuxAveEngine::AveStopAudioPlayout(int handle)
{
    return withPlay(handle, [&](PlayStream &stream) -> int {
        // The reverse of starting: the stream's flag goes off first, then the speaker lets go of
        // the handle.
        stream.setAudioPlaying(false);
        return m_audio->setPlaying(handle, false);
    });
}
