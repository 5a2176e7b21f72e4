/*
 * Takes one remote stream's packets from the network side to the observer and the speaker.
 * Pictures go through the assembler and are raised once a frame is complete; sound passes the
 * sender gate, is cut into blocks, and each block is played and measured. The atomic switches
 * decide how far each packet gets.
 */
#include "playstream.h"

#include "audiodevice.h"

#include <algorithm>

PlayStream::PlayStream(int handle, const MediaPacket &hello, unsigned localeVid, unsigned localeAid,
                       std::shared_ptr<UdpLink> link, const std::atomic<AveObserver *> &observer,
                       const EngineTrace &trace, PlayedSound &sound, int levelBlocks)
    : ServerStream(handle, hello, std::move(link), observer, trace)
    , m_localeVid(localeVid)
    , m_localeAid(localeAid)
    , m_sound(sound)
    , m_levelBlocks(std::max(1, levelBlocks))
{ }

bool PlayStream::matches(int mediaType, unsigned localeVid, unsigned localeAid) const
{
    if (mediaType != this->mediaType())
        return false;
    // An id counts only for a kind the stream carries, so a sound-only play matches whatever
    // localeVid is passed.
    return (!hasVideo() || localeVid == m_localeVid) && (!hasAudio() || localeAid == m_localeAid);
}

void PlayStream::onMedia(const MediaPacket &packet, int64_t nowMs)
{
    if (packet.kind == MediaPacketKind::Video)
        onVideo(packet);
    else if (packet.kind == MediaPacketKind::Audio)
        onAudio(packet, nowMs);
}

void PlayStream::onVideo(const MediaPacket &packet)
{
    if (!hasVideo() || packet.vid != vid())
        return;
    // Counted before the switches are looked at, so the figures also cover packets that are not
    // shown.
    stats().received(packet.kind, packet.sequence);
    // The assembler is fed even while rendering is off, so pieces that came before it was turned
    // on still count towards a frame.
    if (!m_assembler.add(packet) || !m_rendering)
        return;
    AveObserver *o = observer();
    if (!o)
        return;
    auto *data = const_cast<unsigned char *>(m_assembler.frame().data());
    const int width = m_assembler.width();
    const int height = m_assembler.height();
    // A new size is announced before the first frame that has it; starting from 0 x 0, the first
    // frame raised always announces one.
    if (width != m_shownWidth || height != m_shownHeight)
        o->OnAveVideoSize(streamNumber(), width, height, 0);
    m_shownWidth = width;
    m_shownHeight = height;
    o->OnAveRemoteVideoFrame(data, int(m_assembler.frame().size()), handle(), width, height);
}

void PlayStream::onAudio(const MediaPacket &packet, int64_t nowMs)
{
    if (!hasAudio() || packet.aid != aid())
        return;
    stats().received(packet.kind, packet.sequence);
    if (!m_audioReceiving)
        return;
    m_sender.take(packet, nowMs, [this](const int16_t *samples, size_t count, bool newSender) {
        // Drops the old sender's unfinished block, so that no block mixes sound of two senders.
        if (newSender)
            m_soundBlocks.clear();
        m_soundBlocks.add(samples, count, [this](const int16_t *block) { onSoundBlock(block); });
    });
}

void PlayStream::onSoundBlock(const int16_t *block)
{
    const bool playing = m_audioPlaying;
    if (playing) {
        m_sound.play(handle(), block);
        // Multiplied before dividing, to keep precision: level 100 at volume 128 gives 50.
        m_peakLevel
            = std::max(m_peakLevel, capture::audioLevel(block, capture::kAudioBlockSamples) * m_sound.volume() / 255);
    }
    if (++m_blocksMeasured < m_levelBlocks)
        return;
    if (AveObserver *o = observer())
        o->OnAveRemoteVolume(handle(), m_peakLevel);
    // The window restarts even when no observer was there to hear its peak.
    m_blocksMeasured = 0;
    m_peakLevel = 0;
}

void PlayStream::onLost(int type)
{
    if (AveObserver *o = observer())
        o->OnAvePlayDisconnect(type, m_localeVid, m_localeAid);
}
