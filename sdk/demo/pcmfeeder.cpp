#include "pcmfeeder.h"

#include "audiodevice.h"

#include "vqmediasdk/vqmediasdk.h"

#include <algorithm>

void PcmFeeder::start()
{
    m_worker.stop();
    m_next = 0;
    m_fed = 0;
    if (m_samples.empty())
        return;
    m_worker.start(capture::kAudioBlockDuration, [this] {
        int16_t piece[capture::kAudioBlockSamples];
        for (size_t i = 0; i < capture::kAudioBlockSamples; ++i)
            piece[i] = m_samples[(m_next + i) % m_samples.size()];
        if (zorvi::VqMediaSdk::getInstance().putPcmToMix(reinterpret_cast<unsigned char *>(piece), int(sizeof piece),
                                                         capture::kAudioSampleRate, 1, 0)
            != 0)
            return;
        m_times.noteFed(m_fed);
        m_fed += capture::kAudioBlockSamples;
        m_next = (m_next + capture::kAudioBlockSamples) % m_samples.size();
    });
}
