#include "mediarelaytable.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace sdkserver {

namespace {

// Media types a player asks for in its hello: 1 sound only, 2 pictures only,
// anything else both.
constexpr uint8_t kSoundOnly = 1;
constexpr uint8_t kPicturesOnly = 2;

} // namespace

MediaRelayTable::MediaRelayTable(Admission admission)
    : MediaRelayTable(std::move(admission), Bounds())
{ }

MediaRelayTable::MediaRelayTable(Admission admission, Bounds bounds)
    : m_admission(std::move(admission))
    , m_bounds(bounds)
{ }

MediaRelayTable::Verdict MediaRelayTable::handle(const uint8_t *data, size_t size, const Address &from, int64_t nowMs,
                                                 const Send &send)
{
    MediaPacket packet;
    const bool media = readMediaPacket(data, size, packet) == MediaPacketError::None;
    // One pass per datagram: every stream of the address was heard, and
    // the one the packet names is its sender.
    auto sender = m_clients.end();
    bool held = false;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (!(it->address == from))
            continue;
        held = true;
        it->lastHeardMs = nowMs;
        if (media && it->vid == packet.vid && it->aid == packet.aid)
            sender = it;
    }
    // Whom the relay does not serve gets nothing back, not even an echo.
    if (!held && m_admission.serves && !m_admission.serves(from))
        return Verdict::Handled;
    if (!media)
        return Verdict::Echo;
    switch (packet.kind) {
    case MediaPacketKind::Hello: {
        // The bounds first: a flood of new hellos into a full table, or from
        // a host that holds its share, costs no proof each.
        if (sender == m_clients.end() && m_clients.size() >= m_bounds.streams)
            break;
        const std::optional<std::string> session = m_admission.admit(packet);
        if (session && enter(packet, from, *session, nowMs))
            answer(MediaPacketKind::Ack, packet, from, Outgoing::Ack, send);
        break;
    }
    case MediaPacketKind::Bye:
        if (sender != m_clients.end())
            m_clients.erase(sender);
        break;
    case MediaPacketKind::Ping:
    case MediaPacketKind::Video:
    case MediaPacketKind::Audio: {
        // The sender of a stream the table does not hold (its host fell
        // silent, or this server restarted) hears a bye and joins again. A
        // player sends nothing but pings, so only this bye tells it to
        // rejoin, where an echo would tell it all is well. The bye is smaller
        // than any media packet, so it cannot amplify a flood.
        if (sender == m_clients.end()) {
            answer(MediaPacketKind::Bye, packet, from, Outgoing::Bye, send);
            break;
        }
        if (packet.kind == MediaPacketKind::Ping)
            return Verdict::Echo;
        if (sender->role != MediaRole::Publish)
            break;
        const bool video = packet.kind == MediaPacketKind::Video;
        for (const Client &player : m_clients) {
            const bool wants = player.role == MediaRole::Play
                && (video ? player.mediaType != kSoundOnly && player.vid == packet.vid
                          : player.mediaType != kPicturesOnly && player.aid == packet.aid);
            if (wants)
                send(data, size, player.address, Outgoing::Relayed);
        }
        break;
    }
    default:
        break;
    }
    return Verdict::Handled;
}

bool MediaRelayTable::enter(const MediaPacket &hello, const Address &from, const std::string &session, int64_t nowMs)
{
    if (hello.role == MediaRole::Publish) {
        // Pictures go by vid and sound by aid. The ids are this session's
        // now, so another session's publisher of either has gone.
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                       [&](const Client &client) {
                                           return client.role == MediaRole::Publish && client.session != session
                                               && ((hello.vid != 0 && client.vid == hello.vid)
                                                   || (hello.aid != 0 && client.aid == hello.aid));
                                       }),
                        m_clients.end());
    }
    auto entry = entryOf(from, hello);
    // An entry of this address under a closed session is the new session's.
    if ((entry == m_clients.end() || entry->session != session) && streamsOf(session) >= m_bounds.perSession)
        return false;
    if (entry == m_clients.end()) {
        m_clients.push_back({from, session, hello.role, hello.mediaType, hello.vid, hello.aid, nowMs});
        return true;
    }
    entry->session = session;
    entry->role = hello.role;
    entry->mediaType = hello.mediaType;
    return true;
}

std::vector<MediaRelayTable::Client>::iterator MediaRelayTable::entryOf(const Address &from, const MediaPacket &packet)
{
    return std::find_if(m_clients.begin(), m_clients.end(), [&](const Client &client) {
        return client.address == from && client.vid == packet.vid && client.aid == packet.aid;
    });
}

size_t MediaRelayTable::streamsOf(const std::string &session) const
{
    return size_t(std::count_if(m_clients.begin(), m_clients.end(),
                                [&](const Client &client) { return client.session == session; }));
}

void MediaRelayTable::answer(MediaPacketKind kind, const MediaPacket &packet, const Address &to, Outgoing what,
                             const Send &send)
{
    MediaPacket reply;
    reply.kind = kind;
    reply.vid = packet.vid;
    reply.aid = packet.aid;
    std::vector<uint8_t> bytes;
    writeMediaPacket(reply, bytes);
    send(bytes.data(), bytes.size(), to, what);
}

void MediaRelayTable::sweep(int64_t nowMs, int silenceMs)
{
    // Each session and address is asked about once.
    std::map<std::string, bool> open;
    const auto isOpen = [&](const std::string &session) {
        const auto known = open.find(session);
        return known != open.end() ? known->second : (open[session] = m_admission.isOpen(session));
    };
    std::map<Address, bool> served;
    const auto serves = [&](const Address &address) {
        if (!m_admission.serves)
            return true;
        const auto known = served.find(address);
        return known != served.end() ? known->second : (served[address] = m_admission.serves(address));
    };
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [&](const Client &client) {
                                       return nowMs - client.lastHeardMs >= silenceMs || !isOpen(client.session)
                                           || !serves(client.address);
                                   }),
                    m_clients.end());
}

int64_t MediaRelayTable::steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<MediaRelayTable::Address> MediaRelayTable::clients() const
{
    std::vector<Address> addresses;
    for (const Client &client : m_clients)
        addresses.push_back(client.address);
    return addresses;
}

int MediaRelayTable::count(bool publishing) const
{
    int count = 0;
    for (const Client &client : m_clients)
        count += (client.role == MediaRole::Publish) == publishing;
    return count;
}

} // namespace sdkserver
