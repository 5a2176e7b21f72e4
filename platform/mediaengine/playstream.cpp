#include "playstream.h"

PlayStream::PlayStream(int handle, const MediaPacket &hello, unsigned localeVid, unsigned localeAid,
                       std::shared_ptr<UdpLink> link, const std::atomic<AveObserver *> &observer,
                       const EngineTrace &trace)
    : ServerStream(handle, hello, std::move(link), observer, trace)
    , m_localeVid(localeVid)
    , m_localeAid(localeAid)
{ }

bool PlayStream::matches(int mediaType, unsigned localeVid, unsigned localeAid) const
{
    if (mediaType != this->mediaType())
        return false;
    return (!hasVideo() || localeVid == m_localeVid) && (!hasAudio() || localeAid == m_localeAid);
}

void PlayStream::onMedia(const MediaPacket &packet)
{
    if (packet.kind == MediaPacketKind::Video) {
        if (!hasVideo() || packet.vid != vid())
            return;
        stats().received(packet.kind, packet.sequence);
        if (!m_assembler.add(packet) || !m_rendering)
            return;
        AveObserver *o = observer();
        if (!o)
            return;
        auto *data = const_cast<unsigned char *>(m_assembler.frame().data());
        const int width = m_assembler.width();
        const int height = m_assembler.height();
        if (width != m_shownWidth || height != m_shownHeight)
            o->OnAveVideoSize(streamNumber(), width, height, 0);
        m_shownWidth = width;
        m_shownHeight = height;
        o->OnAveRemoteVideoFrame(data, int(m_assembler.frame().size()), handle(), width, height);
    } else if (packet.kind == MediaPacketKind::Audio) {
        if (!hasAudio() || packet.aid != aid())
            return;
        stats().received(packet.kind, packet.sequence);
        if (m_audioReceiving && m_audioPlaying)
            if (AveObserver *o = observer())
                o->OnAveRemoteVolume(handle(), packet.level);
    }
}

void PlayStream::onLost(int type)
{
    if (AveObserver *o = observer())
        o->OnAvePlayDisconnect(type, m_localeVid, m_localeAid);
}
