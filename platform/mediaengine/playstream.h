#pragma once

#include "playedsound.h"
#include "serverstream.h"
#include "soundblocks.h"
#include "soundsendergate.h"
#include "videoframeassembler.h"

#include <atomic>

// One played stream of the local engine: the pictures of vid put together
// from their pieces and raised while rendering runs, and the sound of aid
// from its current sender put together into blocks while it is received,
// played while playout runs.
// While it is received its level as played (0 while playout is off) is
// raised once per levelBlocks blocks.
class PlayStream : public ServerStream
{
public:
    // hello names the remote stream; localeVid and localeAid name the play.
    PlayStream(int handle, const MediaPacket &hello, unsigned localeVid, unsigned localeAid,
               std::shared_ptr<UdpLink> link, const std::atomic<AveObserver *> &observer, const EngineTrace &trace,
               PlayedSound &sound, int levelBlocks);

    bool matches(int mediaType, unsigned localeVid, unsigned localeAid) const;

    void setRendering(bool on) { m_rendering = on; }
    void setAudioReceiving(bool on) { m_audioReceiving = on; }
    void setAudioPlaying(bool on) { m_audioPlaying = on; }

private:
    void onMedia(const MediaPacket &packet, int64_t nowMs) override;
    void onLost(int type) override;
    void onVideo(const MediaPacket &packet);
    void onAudio(const MediaPacket &packet, int64_t nowMs);
    void onSoundBlock(const int16_t *block);

    const unsigned m_localeVid;
    const unsigned m_localeAid;
    PlayedSound &m_sound;
    const int m_levelBlocks;
    std::atomic<bool> m_rendering {false};
    std::atomic<bool> m_audioReceiving {false};
    std::atomic<bool> m_audioPlaying {false};
    // The network thread's only.
    VideoFrameAssembler m_assembler;
    int m_shownWidth = 0;
    int m_shownHeight = 0;
    SoundSenderGate m_sender;
    SoundBlocks m_soundBlocks;
    int m_blocksMeasured = 0;
    int m_peakLevel = 0;
};
