#pragma once

#include "mediapacket.h"
#include "udpaddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sdkserver {

// Who sends and who plays which stream of the media engine's packets, and
// what each received datagram asks of a media server: the server's socket
// and threads stay with the caller, which also keeps the table under its
// own lock where several threads reach it.
//
// A stream is entered only by a hello that proves a signalling session, and
// a stream's pictures and sound are taken only from the session whose
// publisher entered it first: another session's publish hello for a vid or
// aid a publisher holds goes unanswered, and what it sends is not relayed.
// One session holds a bounded number of streams, so no one fills the table.
class MediaRelayTable
{
public:
    using Address = UdpAddress;

    // Echo: no media packet, or a ping of a stream the table holds; the
    // caller sends it back as it came. Handled: taken (hello acknowledged
    // or refused, bye, media relayed, refused from a sender that is no
    // publisher, or answered with a bye).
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
    // The session a hello's user data proves, or none.
    using Admission = std::function<std::optional<std::string>(const std::string &userData)>;

    static constexpr size_t kMaxStreamsPerSession = 32;

    // Past `maxClients` streams, or `maxPerSession` of one session, a new
    // hello goes unanswered, so a flood of hellos cannot grow the table
    // without end.
    explicit MediaRelayTable(Admission admit, size_t maxClients = 4096, size_t maxPerSession = kMaxStreamsPerSession);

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
        std::string session;
        MediaRole role = MediaRole::Publish;
        uint8_t mediaType = 0;
        uint32_t vid = 0;
        uint32_t aid = 0;
        int64_t lastHeardMs = 0;
    };

    int count(bool publishing) const;
    // Whether the hello may enter its stream for `session`, as a new entry
    // when `known` is false.
    bool admits(const MediaPacket &hello, const std::string &session, bool known) const;
    // An answer of `kind` naming the stream of `packet`, back to `to`.
    static void answer(MediaPacketKind kind, const MediaPacket &packet, const Address &to, Outgoing what,
                       const Send &send);

    Admission m_admit;
    size_t m_maxClients;
    size_t m_maxPerSession;
    std::vector<Client> m_clients;
};

} // namespace sdkserver
