#pragma once

#include "serverstream.h"
#include "videoframeassembler.h"

#include <atomic>

// One played stream of the local engine: the pictures of vid put together
// from their pieces and raised while rendering runs, and the level of the
// sound of aid while it is received and played out.
class PlayStream : public ServerStream
{
public:
    // hello names the remote stream; localeVid and localeAid name the play.
    PlayStream(int handle, const MediaPacket &hello, unsigned localeVid, unsigned localeAid,
               std::shared_ptr<UdpLink> link, const std::atomic<AveObserver *> &observer, const EngineTrace &trace);

    bool matches(int mediaType, unsigned localeVid, unsigned localeAid) const;

    void setRendering(bool on) { m_rendering = on; }
    void setAudioReceiving(bool on) { m_audioReceiving = on; }
    void setAudioPlaying(bool on) { m_audioPlaying = on; }

private:
    void onMedia(const MediaPacket &packet) override;
    void onLost(int type) override;

    const unsigned m_localeVid;
    const unsigned m_localeAid;
    std::atomic<bool> m_rendering {false};
    std::atomic<bool> m_audioReceiving {false};
    std::atomic<bool> m_audioPlaying {false};
    VideoFrameAssembler m_assembler; // the network thread only
    int m_shownWidth = 0;
    int m_shownHeight = 0;
};
