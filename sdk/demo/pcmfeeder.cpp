#include "pcmfeeder.h"

#include "audiodevice.h"

#include "vqmediasdk/vqmediasdk.h"

#include <algorithm>

void PcmFeeder::start()
{
    m_worker.stop();
    m_next = 0;
    if (m_samples.empty())
        return;
    m_worker.start(capture::kAudioBlockDuration, [this] {
        int16_t piece[capture::kAudioBlockSamples];
        for (int16_t &sample : piece) {
            sample = m_samples[m_next];
            m_next = (m_next + 1) % m_samples.size();
        }
        zorvi::VqMediaSdk::getInstance().putPcmToMix(reinterpret_cast<unsigned char *>(piece), int(sizeof piece),
                                                     capture::kAudioSampleRate, 1, 0);
    });
}
