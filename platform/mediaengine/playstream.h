#pragma once

#include "playedsound.h"
#include "serverstream.h"
#include "soundblocks.h"
#include "videoframeassembler.h"

#include <atomic>

// One played stream of the local engine: the pictures of vid put together
// from their pieces and raised while rendering runs, and the sound of aid
// put together into blocks while it is received, played while playout runs.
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
    void onMedia(const MediaPacket &packet) override;
    void onLost(int type) override;
    void onVideo(const MediaPacket &packet);
    void onAudio(const MediaPacket &packet);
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
    SoundBlocks m_soundBlocks;
    bool m_soundStarted = false;
    uint32_t m_sequenceStart = 0;
    // The start the current one replaced: its pieces still on their way are late.
    uint32_t m_replacedStart = 0;
    uint32_t m_lastSoundSequence = 0;
    int m_blocksMeasured = 0;
    int m_peakLevel = 0;
};
