#pragma once

#include "mediapacket.h"
#include "udpaddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sdkserver {

// Who sends and who plays which stream of the media engine's packets, and
// what each received datagram asks of a media server: the server's socket
// and threads stay with the caller, which also keeps the table under its
// own lock where several threads reach it.
class MediaRelayTable
{
public:
    using Address = UdpAddress;

    // Echo: no media packet, or a ping of a stream the table holds; the
    // caller sends it back as it came. Handled: taken (hello acknowledged,
    // bye, media relayed, refused from a sender that is no publisher, or
    // answered with a bye).
    enum class Verdict {
        Echo,
        Handled,
    };
    // What goes out for a received datagram: the acknowledgement of a
    // hello, a copy of a publisher's packet for one of its players, or the
    // bye that tells a sender of media or pings this table does not hold its
    // stream.
    enum class Outgoing {
        Ack,
        Relayed,
        Bye,
    };
    using Send = std::function<void(const uint8_t *data, size_t size, const Address &to, Outgoing what)>;

    // Past `maxClients` streams a new hello goes unanswered, so a flood of
    // hellos cannot grow the table without end.
    explicit MediaRelayTable(size_t maxClients = 4096);

    // Reads one datagram from `from`, received at `nowMs` (any steady
    // clock), and hands `send` each datagram that goes out for it.
    Verdict handle(const uint8_t *data, size_t size, const Address &from, int64_t nowMs, const Send &send);
    // Forgets the streams whose address sent nothing for `silenceMs`: the
    // engine pings every stream's server twice a second, so silence means
    // the host is gone without its bye.
    void forgetSilent(int64_t nowMs, int silenceMs);
    // The steady clock in ms, for `nowMs`.
    static int64_t steadyNowMs();

    int publishers() const { return count(true); }
    int players() const { return count(false); }
    // Everyone who said hello, once per stream.
    std::vector<Address> clients() const;

private:
    struct Client
    {
        Address address;
        MediaRole role = MediaRole::Publish;
        uint8_t mediaType = 0;
        uint32_t vid = 0;
        uint32_t aid = 0;
        int64_t lastHeardMs = 0;
    };

    int count(bool publishing) const;
    // An answer of `kind` naming the stream of `packet`, back to `to`.
    static void answer(MediaPacketKind kind, const MediaPacket &packet, const Address &to, Outgoing what,
                       const Send &send);

    size_t m_maxClients;
    std::vector<Client> m_clients;
};

} // namespace sdkserver
