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
// A stream is entered only by a hello its Admission lets in: one that proves
// a signalling session and, for a publisher, that the stream's ids are that
// session's. The signalling side hands each id to one session at a time, so
// another session's publisher entry of those ids is stale (its session has
// gone) and the new publisher takes its place; what a refused sender sends
// is not relayed. The entries of a session the signalling side closed are
// forgotten at the next sweep, as are those whose address the admission no
// longer serves. One session holds a bounded number of streams, and the
// table a bounded number in all.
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
    // What the signalling side says of the sessions that hellos name.
    struct Admission
    {
        // The session a hello proves, when it may enter its stream: any open
        // session may play; a publisher only a stream whose ids are its own.
        std::function<std::optional<std::string>(const MediaPacket &hello)> admit;
        // Whether the session is still open.
        std::function<bool(const std::string &session)> isOpen;
        // Whether the program at the address is served at all (the owner
        // of its socket); asked for every datagram from an address that
        // holds no stream, and for each held address at the sweep. Unset:
        // everyone is.
        std::function<bool(const Address &from)> serves;
    };

    static constexpr size_t kMaxStreamsPerSession = 32;

    // Past `streams` in all or `perSession` of one session a new hello goes
    // unanswered, so a flood of hellos cannot grow the table without end.
    struct Bounds
    {
        size_t streams = 4096;
        size_t perSession = kMaxStreamsPerSession;
    };

    explicit MediaRelayTable(Admission admit);
    MediaRelayTable(Admission admit, Bounds bounds);

    // Reads one datagram from `from`, received at `nowMs` (any steady
    // clock), and hands `send` each datagram that goes out for it.
    Verdict handle(const uint8_t *data, size_t size, const Address &from, int64_t nowMs, const Send &send);
    // Forgets the streams whose address sent nothing for `silenceMs` (the
    // engine pings every stream's server twice a second, so silence means
    // the host is gone without its bye), those of closed sessions and those
    // whose address is no longer served (its socket went to another user).
    void sweep(int64_t nowMs, int silenceMs);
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
    size_t streamsOf(const std::string &session) const;
    // The entry of this address for the stream a packet names, or end().
    std::vector<Client>::iterator entryOf(const Address &from, const MediaPacket &packet);
    // Takes a hello the admission let in for `session`; false when the
    // session holds as many streams as it may.
    bool enter(const MediaPacket &hello, const Address &from, const std::string &session, int64_t nowMs);
    // An answer of `kind` naming the stream of `packet`, back to `to`.
    static void answer(MediaPacketKind kind, const MediaPacket &packet, const Address &to, Outgoing what,
                       const Send &send);

    Admission m_admission;
    Bounds m_bounds;
    std::vector<Client> m_clients;
};

} // namespace sdkserver
