/*
 * Feeds one publication to its media server from two sides. A picture source calls onFrame, which
 * tells the observer and hands the picture to sendFrame to be cut up, while sendSound mixes and
 * sends one block of sound per call. Both end in ServerStream's send, which fills in the stream's
 * ids. m_sourceMutex covers the source, the format and the codec, and m_soundMutex covers sound on
 * its way out; stopAll needs both and takes m_sourceMutex first, an order new code has to keep.
 */
#include "publishstream.h"

#include "audiodevice.h"
#include "aveerror.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

// The pieces of a picture leave in small bursts, so a receiver's socket
// never has to hold a whole picture at once.
constexpr int kPiecesPerBurst = 32;
constexpr auto kBurstPause = std::chrono::microseconds(200);

// The codes of the sound codecs this engine knows; it sends uncompressed
// sound with any of them.
bool isAudioCodec(int codec)
{
    return codec == 13 || codec == 15 || codec == 16 || codec == 17 || codec == 24;
}

} // namespace

PublishStream::PublishStream(int handle, const MediaPacket &hello, std::shared_ptr<UdpLink> link,
                             const capture::VideoFormat &format, const std::atomic<AveObserver *> &observer,
                             const EngineTrace &trace)
    : ServerStream(handle, hello, std::move(link), observer, trace)
    , m_video(trace)
    , m_format(format)
    , m_fps(format.maxFps)
    , m_audioSequenceStart(std::random_device()())
{ }

PublishStream::~PublishStream()
{
    // The source's callbacks hold this, so it has to stop while the members that onFrame uses
    // still exist.
    stopAll();
}

bool PublishStream::matches(int mediaType, unsigned vid, unsigned aid) const
{
    if (mediaType != this->mediaType())
        return false;
    // An id the stream has no use for is ignored: media type 1 has no pictures, so only aid is
    // compared.
    return (!hasVideo() || vid == this->vid()) && (!hasAudio() || aid == this->aid());
}

int PublishStream::setVideoFormat(const capture::VideoFormat &format)
{
    if (!hasVideo())
        return AveErrWrongState;
    if (mediaFrameBytes(format.width, format.height) == 0 || !capture::isValidVideoFormat(format))
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    // Stored before the restart, so the next start uses the new format even when restart answers
    // an error.
    m_format = format;
    // onFrame reads this atomic copy, so it does not need m_sourceMutex.
    m_fps = format.maxFps;
    return m_video.restart(format);
}

int PublishStream::startCamera(std::unique_ptr<capture::Camera> camera)
{
    if (!hasVideo())
        return AveErrWrongState;
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    return m_video.startCamera(
        std::move(camera), m_format,
        [this](unsigned char *data, int length, int width, int height) { onFrame(data, length, width, height, true); });
}

int PublishStream::startExternal(VideoSource::Request request)
{
    if (!hasVideo())
        return AveErrWrongState;
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    return m_video.startExternal(m_format.maxFps, std::move(request),
                                 [this](unsigned char *data, int length, int width, int height) {
                                     onFrame(data, length, width, height, false);
                                 });
}

int PublishStream::stopVideo(bool external)
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    // A stop meant for the other kind leaves the source alone and still answers AveOk.
    if (external ? m_video.isExternal() : m_video.isCamera())
        m_video.stop();
    return AveOk;
}

void PublishStream::stopAll()
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    m_video.stop();
    stopAudio();
}

int PublishStream::setAudioCodec(int codec)
{
    if (!hasAudio())
        return AveErrWrongState;
    if (!isAudioCodec(codec))
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    m_audioCodec = codec;
    return AveOk;
}

int PublishStream::startAudio()
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    // m_audioCodec is -1 until setAudioCodec accepts a code, so that call has to come first.
    if (!hasAudio() || m_audioCodec < 0)
        return AveErrWrongState;
    m_audioRunning = true;
    return AveOk;
}

int PublishStream::stopAudio()
{
    // sendSound holds this mutex from its check of m_audioRunning to the end of its send, so
    // taking it here waits for a piece on its way out.
    std::lock_guard<std::mutex> lock(m_soundMutex);
    m_audioRunning = false;
    return AveOk;
}

// A piece of sound carries one block of the engine's sound.
static_assert(kMaxMediaAudioSamples == capture::kAudioBlockSamples);

void PublishStream::sendSound(const int16_t *microphone, const int16_t *outside)
{
    std::lock_guard<std::mutex> lock(m_soundMutex);
    if (!m_audioRunning || !m_audioSending || isClosed())
        return;
    const bool withMicrophone = !m_microphoneMuted && !m_outsideOnly;
    MediaPacket sound;
    sound.kind = MediaPacketKind::Audio;
    // Counted only for pieces that pass the checks above, so a pause leaves no gap in the numbers.
    sound.sequence = m_audioSequence++;
    sound.sequenceStart = m_audioSequenceStart;
    sound.sampleCount = kMaxMediaAudioSamples;
    // Added as int and then clamped: 30000 + 10000 gives 32767, where a sum cut to 16 bits would
    // turn negative.
    for (size_t i = 0; i < sound.sampleCount; ++i)
        sound.samples[i]
            = int16_t(std::clamp((withMicrophone ? int(microphone[i]) : 0) + int(outside[i]), -32768, 32767));
    send(sound);
}

void PublishStream::onFrame(unsigned char *data, int length, int width, int height, bool captured)
{
    // The observer gets the buffer before sendFrame reads it, so anything it writes there goes out
    // with the picture.
    if (AveObserver *o = observer()) {
        if (captured)
            o->OnAveLocalVideoFrame(data, length, handle(), width, height);
        // The shown size starts at 0 x 0, so a first picture counts as a change of size.
        if (width != m_shownWidth || height != m_shownHeight)
            o->OnAveVideoSize(streamNumber(), width, height, m_fps);
    }
    m_shownWidth = width;
    m_shownHeight = height;
    sendFrame(data, length, width, height);
}

void PublishStream::sendFrame(const unsigned char *data, int length, int width, int height)
{
    // A negative length turns into a huge size_t and fails this comparison too.
    if (!m_videoSending || size_t(length) != mediaFrameBytes(width, height))
        return;
    MediaPacket piece;
    piece.kind = MediaPacketKind::Video;
    // All pieces of a picture share this number, while their sequence runs on from one picture to
    // the next.
    piece.frameNumber = m_frameNumber++;
    piece.width = width;
    piece.height = height;
    int inBurst = 0;
    for (size_t offset = 0; offset < size_t(length); offset += kMediaFragmentBytes) {
        piece.sequence = m_videoSequence++;
        piece.offset = uint32_t(offset);
        piece.piece = data + offset;
        piece.pieceBytes = std::min(kMediaFragmentBytes, size_t(length) - offset);
        send(piece);
        // A picture of 70 pieces pauses after the 32nd and the 64th; the last six go out without a
        // pause after them.
        if (++inBurst == kPiecesPerBurst) {
            inBurst = 0;
            std::this_thread::sleep_for(kBurstPause);
        }
    }
}

void PublishStream::onLost(int type)
{
    if (AveObserver *o = observer())
        o->OnAvePublishDisconnect(type, vid(), aid());
}
