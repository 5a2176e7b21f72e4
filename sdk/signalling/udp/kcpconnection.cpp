/*
 * Runs one KCP conversation over a connected UDP socket, with optional forward error correction
 * wrapped around KCP's datagrams. The owner has to call update regularly: it drains the socket
 * into KCP through input, moves the clock and flushes. During a flush KCP calls output, which
 * passes each packet through sendPacket into m_outgoing, and update then flushes that batch. read
 * and write work on KCP's queues and leave the socket alone. No lock guards this state, so calls
 * on one connection must not overlap.
 */
#include "kcpconnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvi {

namespace {

// Datagrams taken from the socket per update at most, so a flood cannot hold
// the session thread.
constexpr int kDatagramsPerUpdate = 1024;
// With runs coalesced each slot takes a whole burst, so a few do.
constexpr size_t kReceiveBatch = 16;

int connectedSocket(const std::string &ip, int port)
{
    // Checked before the narrowing cast below, where 65537 would otherwise become port 1.
    if (port < 1 || port > 65535)
        return -1;
    sockaddr_storage address {};
    socklen_t length = 0;
    // Both views overlay the same zeroed storage; the text form of ip decides which one is filled
    // in, and length follows that choice.
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        length = sizeof *v6;
    } else {
        return -1;
    }
    const int fd = socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Assembles the value low byte first, whatever the host's byte order or the pointer's alignment:
// bytes 05 01 give 261.
uint16_t littleU16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace

std::unique_ptr<KcpConnection> KcpConnection::dial(const std::string &ip, int port, int dataShards, int parityShards)
{
    const int fd = connectedSocket(ip, port);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<KcpControl> kcp = kcpCreate(kcpRandomConv(), nullptr);
    if (!kcp) {
        close(fd);
        return nullptr;
    }
    // From here the connection owns the descriptor, so the failure path below closes it through
    // the destructor rather than by hand.
    std::unique_ptr<KcpConnection> connection(new KcpConnection(fd, std::move(kcp)));
    if (dataShards > 0 && parityShards > 0) {
        try {
            connection->m_fec = std::make_unique<FecCodec>(3 * (dataShards + parityShards), dataShards, parityShards);
        } catch (const std::exception &) {
            return nullptr;
        }
        connection->m_dataShards = dataShards;
        connection->m_parityShards = parityShards;
        connection->m_shards.resize(size_t(dataShards + parityShards));
    }
    return connection;
}

KcpConnection::KcpConnection(int socket, std::unique_ptr<KcpControl> kcp)
    : m_socket(socket)
    , m_kcp(std::move(kcp))
    , m_datagram(datagramSize)
    , m_received(kReceiveBatch, datagramSize)
    , m_reader(maxMessageSize)
    , m_outgoing(socket)
{
    m_received.enableCoalescing(socket);
    // KCP hands this pointer back to output, so the object must stay at one address for as long as
    // the control block lives.
    m_kcp->user = this;
    m_kcp->output = &KcpConnection::output;
}

KcpConnection::~KcpConnection()
{
    close(m_socket);
}

uint32_t KcpConnection::currentMs()
{
    using namespace std::chrono;
    // A steady count anchored once to the calendar: KCP only needs it to move
    // evenly, and a clock change must not stall it.
    static const auto anchorSystem = system_clock::now();
    static const auto anchorSteady = steady_clock::now();
    const auto now = anchorSystem + duration_cast<system_clock::duration>(steady_clock::now() - anchorSteady);
    // The cast keeps the low 32 bits, so the value wraps about every 49.7 days and times must be
    // compared by difference.
    return uint32_t(duration_cast<milliseconds>(now.time_since_epoch()).count());
}

int KcpConnection::read(char *buffer, int length)
{
    return m_reader.read(
        buffer, length, [this] { return kcpPeekSize(*m_kcp); },
        [this](char *to, int capacity) { return kcpRecv(*m_kcp, to, capacity); });
}

int KcpConnection::write(const char *data, int length)
{
    const int result = kcpSend(*m_kcp, data, length);
    return result < 0 ? result : length;
}

void KcpConnection::update(uint32_t currentMs)
{
    // The cap is tested between batches, so the last batch may run past it. Datagrams that were
    // cut count towards it too, although they are not fed to KCP.
    for (int taken = 0; taken < kDatagramsPerUpdate;) {
        // Nothing waits, or the peer's host refused: KCP resends.
        const size_t got = m_received.receive(m_socket);
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i) {
            if (!m_received.cut(i))
                input(m_received.data(i), m_received.size(i));
        }
        taken += int(got);
        if (m_received.drained())
            break;
    }
    // Input comes first so that acknowledgements just received count before anything is resent.
    // kcpUpdate flushes only when its interval has passed; the explicit kcpFlush sends fresh data
    // and acknowledgements on every call.
    kcpUpdate(*m_kcp, currentMs);
    kcpFlush(*m_kcp);
    m_outgoing.flush();
}

void KcpConnection::input(const uint8_t *datagram, size_t length)
{
    if (!m_fec) {
        kcpInput(*m_kcp, reinterpret_cast<const char *>(datagram), long(length));
        return;
    }
    std::optional<FecPacket> packet = m_fec->decode(datagram, length);
    if (!packet || !packet->data)
        return;
    // A data packet goes to KCP at once, without its two-byte size field, so a loss elsewhere in
    // the group does not delay it.
    if (packet->flag == FecCodec::typeData && packet->data->size() >= 2)
        kcpInput(*m_kcp, reinterpret_cast<const char *>(packet->data->data() + 2), long(packet->data->size() - 2));
    if (packet->flag != FecCodec::typeData && packet->flag != FecCodec::typeParity)
        return;
    for (const Shard &shard : m_fec->input(*packet)) {
        if (!shard || shard->size() < 2)
            continue;
        // The size field counts its own two bytes and marks where the packet ends within the
        // shard: 102 means 100 bytes for KCP. The bounds keep size - 2 from going negative and the
        // read inside the shard.
        const size_t size = littleU16(shard->data());
        if (size > 1 && size <= shard->size())
            kcpInput(*m_kcp, reinterpret_cast<const char *>(shard->data() + 2), long(size - 2));
    }
}

int KcpConnection::output(const char *packet, int length, KcpControl *, void *user)
{
    static_cast<KcpConnection *>(user)->sendPacket(packet, length);
    return 0;
}

void KcpConnection::sendPacket(const char *packet, int length)
{
    if (length <= 0)
        return;
    if (!m_fec) {
        queueDatagram(reinterpret_cast<const uint8_t *>(packet), size_t(length));
        return;
    }
    const size_t bytes = size_t(length);
    // A packet dropped here looks to KCP like one lost on the network.
    if (bytes + FecCodec::dataHeaderSize > m_datagram.size() || !m_fec->markData(m_datagram.data(), bytes))
        return;
    std::memcpy(m_datagram.data() + FecCodec::dataHeaderSize, packet, bytes);
    // Data leaves without waiting for its group to fill. The shard below is a separate copy
    // because the next packet overwrites m_datagram.
    queueDatagram(m_datagram.data(), bytes + FecCodec::dataHeaderSize);
    // The size field and the packet make the group's next data shard.
    m_shards[size_t(m_packetIndex)] = std::make_shared<std::vector<uint8_t>>(
        m_datagram.begin() + FecCodec::headerSize, m_datagram.begin() + FecCodec::dataHeaderSize + bytes);
    // With 10 data and 3 parity shards, the first nine packets return here; the tenth goes on to
    // encode, and slots 10 to 12 go out as parity.
    if (++m_packetIndex < m_dataShards)
        return;
    m_fec->encode(m_shards);
    for (int i = m_dataShards; i < m_dataShards + m_parityShards; ++i) {
        const Shard &parity = m_shards[size_t(i)];
        if (!parity || parity->size() + FecCodec::headerSize > m_datagram.size())
            continue;
        m_fec->markParity(m_datagram.data());
        std::memcpy(m_datagram.data() + FecCodec::headerSize, parity->data(), parity->size());
        queueDatagram(m_datagram.data(), parity->size() + FecCodec::headerSize);
    }
    // Emptying every slot, parity included, starts the next group with nothing left from this one.
    for (Shard &shard : m_shards)
        shard.reset();
    m_packetIndex = 0;
}

void KcpConnection::queueDatagram(const uint8_t *bytes, size_t length)
{
    m_outgoing.add(bytes, length);
}

void KcpConnection::setDscp(int value)
{
    // DSCP fills the upper six bits of the TOS byte, so 46 becomes 184; the lower two bits stay
    // zero.
    const int tos = (value & 63) << 2;
    setsockopt(m_socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
}

void KcpConnection::setStreamMode(bool stream)
{
    m_kcp->stream = stream ? 1 : 0;
}

int KcpConnection::waitSend() const
{
    return kcpWaitSnd(*m_kcp);
}

} // namespace zorvi
