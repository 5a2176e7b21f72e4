/*
 * Lists, opens and runs ALSA sound devices, with capture and playback both in signed 16-bit mono.
 * The provider checks an id against a fresh listing; it opens a speaker at once, but a
 * microphone's device is opened only by start. A started microphone has one thread, which gathers
 * samples into full blocks and hands them to the callbacks. Playback runs on the caller's thread.
 */
#include "alsaaudio.h"

#include "devicechoice.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace capture {

namespace {

// Buffering asked of ALSA: 100 ms, or five blocks.
constexpr unsigned kLatencyUs = 100000;
// Bounds each sleep of the capture thread, and so how long it takes to notice m_stop.
constexpr int kWaitMs = 200;

// ALSA answers minus an errno.
CaptureError errorFromAlsa(int result)
{
    // For example, -EBUSY becomes EBUSY and so DeviceBusy.
    return captureErrorFromErrno(-result);
}

// Opens id in the one format every block of this code has.
int openPcm(snd_pcm_t *&pcm, const std::string &id, snd_pcm_stream_t stream)
{
    // Mode 0 opens the device blocking, which playback relies on to wait for room in the queue.
    int result = snd_pcm_open(&pcm, id.c_str(), stream, 0);
    if (result < 0) {
        pcm = nullptr;
        return result;
    }
    // The 1 after the rate lets ALSA resample in software where the hardware does not run at this
    // rate.
    result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kAudioSampleRate, 1,
                                kLatencyUs);
    if (result < 0) {
        snd_pcm_close(pcm);
        // Null tells the owner that there is nothing left to close; the old handle would be closed
        // twice.
        pcm = nullptr;
    }
    return result;
}

std::vector<DeviceInfo> listDevices(snd_pcm_stream_t stream)
{
    std::vector<DeviceInfo> devices;
    int card = -1;
    // The walk starts at -1, and ALSA sets card back to -1 after the last one.
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t *control = nullptr;
        if (snd_ctl_open(&control, ("hw:" + std::to_string(card)).c_str(), 0) < 0)
            continue;
        snd_ctl_card_info_t *cardInfo = nullptr;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(control, cardInfo) == 0) {
            const std::string cardId = snd_ctl_card_info_get_id(cardInfo);
            const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
            int device = -1;
            while (snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
                snd_pcm_info_t *pcmInfo = nullptr;
                snd_pcm_info_alloca(&pcmInfo);
                snd_pcm_info_set_device(pcmInfo, unsigned(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, stream);
                if (snd_ctl_pcm_info(control, pcmInfo) < 0)
                    continue; // no such direction on this device
                // Card id "PCH" with device 0 gives "plughw:CARD=PCH,DEV=0".
                devices.push_back({"plughw:CARD=" + cardId + ",DEV=" + std::to_string(device),
                                   cardName + ": " + snd_pcm_info_get_name(pcmInfo)});
            }
        }
        snd_ctl_close(control);
    }
    // A desktop's sound server is reached through the default device; the
    // cards themselves may be held by that server.
    if (!devices.empty())
        devices.insert(devices.begin(), {"default", "Default"});
    return devices;
}

} // namespace

AlsaMicrophone::AlsaMicrophone(std::string id)
    : m_id(std::move(id))
{ }

AlsaMicrophone::~AlsaMicrophone()
{
    stop();
}

CaptureError AlsaMicrophone::start(MicrophoneCallbacks callbacks)
{
    // A second start restarts the capture; assigning to a thread that is still joinable would end
    // the program.
    stop();
    const int result = openPcm(m_pcm, m_id, SND_PCM_STREAM_CAPTURE);
    if (result < 0)
        return errorFromAlsa(result);
    // Non-blocking reads answer -EAGAIN when there is nothing to read, so the thread cannot sleep
    // past a stop.
    snd_pcm_nonblock(m_pcm, 1);
    snd_pcm_start(m_pcm);
    // The stop above left this true; it is cleared before the thread exists, or run would return
    // at once.
    m_stop = false;
    m_thread = std::thread([this, callbacks = std::move(callbacks)] { run(callbacks); });
    return CaptureError::None;
}

void AlsaMicrophone::stop()
{
    m_stop = true;
    // The thread is joined before the handle is closed, because run uses m_pcm until it returns.
    if (m_thread.joinable())
        m_thread.join();
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

void AlsaMicrophone::run(MicrophoneCallbacks callbacks)
{
    int16_t block[kAudioBlockSamples];
    size_t filled = 0;
    while (!m_stop) {
        snd_pcm_wait(m_pcm, kWaitMs);
        // Asks only for the rest of the block, so filled never passes its end: after 200 samples,
        // at most 120 more are read.
        const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, block + filled, kAudioBlockSamples - filled);
        if (got == -EAGAIN)
            continue;
        if (got < 0) {
            // Overruns and suspends are recovered from; anything else ends it.
            if (snd_pcm_recover(m_pcm, int(got), 1) == 0) {
                // Recovery from an overrun leaves the stream prepared but not running. Samples
                // gathered before the gap stay in the block.
                snd_pcm_start(m_pcm);
                continue;
            }
            if (callbacks.onError)
                callbacks.onError(errorFromAlsa(int(got)), snd_strerror(int(got)));
            return;
        }
        filled += size_t(got);
        if (filled == kAudioBlockSamples) {
            filled = 0;
            if (callbacks.onBlock)
                callbacks.onBlock(block, kAudioBlockSamples);
        }
    }
}

AlsaSpeaker::~AlsaSpeaker()
{
    if (m_pcm)
        snd_pcm_close(m_pcm);
}

CaptureError AlsaSpeaker::open(const std::string &id)
{
    const int result = openPcm(m_pcm, id, SND_PCM_STREAM_PLAYBACK);
    return result < 0 ? errorFromAlsa(result) : CaptureError::None;
}

CaptureError AlsaSpeaker::play(const int16_t *samples, size_t count)
{
    while (count > 0) {
        // A write may take fewer samples than asked, so the loop goes on with the rest. After a
        // recovered error the same samples are offered again.
        snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, samples, count);
        if (written < 0) {
            if (snd_pcm_recover(m_pcm, int(written), 1) < 0)
                return errorFromAlsa(int(written));
            continue;
        }
        samples += written;
        count -= size_t(written);
    }
    return CaptureError::None;
}

std::vector<DeviceInfo> AlsaAudioProvider::microphones()
{
    return listDevices(SND_PCM_STREAM_CAPTURE);
}

std::vector<DeviceInfo> AlsaAudioProvider::speakers()
{
    return listDevices(SND_PCM_STREAM_PLAYBACK);
}

std::unique_ptr<Microphone> AlsaAudioProvider::openMicrophone(const std::string &id, CaptureError &error)
{
    // An id from an earlier listing whose device has since gone ends here.
    if (!isListed(microphones(), id)) {
        error = CaptureError::NoDevice;
        return nullptr;
    }
    error = CaptureError::None;
    return std::make_unique<AlsaMicrophone>(id);
}

std::unique_ptr<Speaker> AlsaAudioProvider::openSpeaker(const std::string &id, CaptureError &error)
{
    if (!isListed(speakers(), id)) {
        error = CaptureError::NoDevice;
        return nullptr;
    }
    auto speaker = std::make_unique<AlsaSpeaker>();
    error = speaker->open(id);
    if (error != CaptureError::None)
        return nullptr;
    return speaker;
}

} // namespace capture
