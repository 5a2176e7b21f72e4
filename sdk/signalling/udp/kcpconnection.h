#pragma once

#include "datagrambatch.h"
#include "feccodec.h"
#include "kcp.h"
#include "messagereader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvi {

// One KCP conversation over a connected, non-blocking UDP socket: dialling,
// reading whole messages out as a byte stream, writing messages, and the KCP
// clock with its output path. Forward error correction is there for a peer
// that speaks it and stays off unless both shard counts are positive.
class KcpConnection
{
public:
    // The largest received message that can be buffered: one signalling
    // frame. A larger one ends the connection.
    static constexpr int maxMessageSize = 100000;
    // A datagram larger than this is dropped unread.
    static constexpr size_t datagramSize = 2048;

    // Null when ip is no IPv4 or IPv6 text, the port is out of range or the
    // system refuses the socket.
    static std::unique_ptr<KcpConnection> dial(const std::string &ip, int port, int dataShards, int parityShards);
    ~KcpConnection();
    KcpConnection(const KcpConnection &) = delete;
    KcpConnection &operator=(const KcpConnection &) = delete;

    // Up to length bytes of what was received, in order; 0 when nothing
    // waits, -1 when a received message is larger than maxMessageSize.
    int read(char *buffer, int length);
    // Queues one message; length, or KCP's negative code.
    int write(const char *data, int length);
    // Feeds every waiting datagram to KCP, then moves its clock and flushes.
    void update(uint32_t currentMs);

    void setDscp(int value);
    void setStreamMode(bool stream);
    KcpControl &kcp() { return *m_kcp; }
    int waitSend() const;
    int fd() const { return m_socket; }

    // The clock KCP runs on: milliseconds, wrapping at 32 bits.
    static uint32_t currentMs();

private:
    KcpConnection(int socket, std::unique_ptr<KcpControl> kcp);
    static int output(const char *packet, int length, KcpControl *kcp, void *user);
    void sendPacket(const char *packet, int length);
    void queueDatagram(const uint8_t *bytes, size_t length);
    void input(const uint8_t *datagram, size_t length);

    int m_socket;
    std::unique_ptr<KcpControl> m_kcp;
    std::vector<uint8_t> m_datagram; // staging for an outgoing datagram with its FEC header
    DatagramReceiveBatch m_received;
    MessageReader m_reader;
    std::unique_ptr<FecCodec> m_fec;
    int m_packetIndex = 0;
    Shards m_shards;
    int m_dataShards = 0;
    int m_parityShards = 0;
    // What one flush hands out leaves together, so a burst reaches the peer
    // at once rather than waking it once per datagram.
    DatagramSendBatch m_outgoing;
};

} // namespace zorvi
