/*
 * Copies the samples round and round into fixed pieces on the paced worker, which start() stops
 * before it resets the position.
 */
#include "pcmfeeder.h"

#include "audiodevice.h"

#include "vqmediasdk/vqmediasdk.h"

#include <algorithm>

void PcmFeeder::start()
{
    m_worker.stop();
    m_fed = 0;
    // Also keeps the modulo below from dividing by zero.
    if (m_samples.empty())
        return;
    m_worker.start(
        capture::Pace {capture::kAudioBlockDuration, capture::kSoundCatchUpBound, "sound file feeder"}, [this] {
            int16_t piece[capture::kAudioBlockSamples];
            // With 1000 samples and m_fed at 900, piece[100] is sample 0 again.
            for (size_t i = 0; i < capture::kAudioBlockSamples; ++i)
                piece[i] = m_samples[(m_fed + i) % m_samples.size()];
            if (zorvi::VqMediaSdk::getInstance().putPcmToMix(reinterpret_cast<unsigned char *>(piece),
                                                             int(sizeof piece), capture::kAudioSampleRate, 1, 0)
                != 0)
                return;
            m_times.noteFed(m_fed);
            m_fed += capture::kAudioBlockSamples;
        });
}
