#pragma once

#include "datagramloss.h"
#include "loopsocket.h"
#include "mediarelaytable.h"

#include <atomic>
#include <cstdint>

namespace sdkserver {

class PeerGate;

// The media server of the local media engine on 127.0.0.1/UDP: relays the
// pictures and sound of publishers to the players of the same stream,
// answers media and pings of a stream it does not hold with a bye, and sends
// every other datagram back as it came (the pings of the streams it holds
// and the SDK's speed-test probes). A stream is entered only by a hello
// `admission` lets in, and forgotten once its session is closed. Nothing is
// sent to a client the gate refuses, not even an echo; its address is asked
// about again at every sweep. One thread.
class UdpMediaRelay
{
public:
    // `gate` outlives the relay.
    UdpMediaRelay(MediaRelayTable::Admission admission, PeerGate &gate);
    ~UdpMediaRelay();
    UdpMediaRelay(const UdpMediaRelay &) = delete;
    UdpMediaRelay &operator=(const UdpMediaRelay &) = delete;

    // Binds 127.0.0.1:`port` (0: the system chooses); false, logged, when
    // it cannot or when already started.
    bool start(int port = 0);
    int port() const { return m_loop.port(); }
    void stop();
    // Loses this share of the datagrams, coming in and going out each.
    void setLoss(int percent, uint32_t seed);
    // A publisher or player whose address sent nothing this long is
    // forgotten, as if it had said bye; set before start().
    void setForgetAfterMs(int silenceMs) { m_forgetAfterMs = silenceMs; }

    // Copies for players and echoes, counted before the way out loses any.
    uint64_t relayed() const { return m_relayed; }
    uint64_t echoed() const { return m_echoed; }

private:
    void loop();
    void receiveAll();
    void sendTo(const uint8_t *data, size_t size, const MediaRelayTable::Address &to);

    PeerGate &m_gate;
    LoopSocket m_loop;
    DatagramLoss m_loss;
    // With the gate's say on whom the relay serves.
    MediaRelayTable::Admission m_admission;
    // The loop thread's alone.
    MediaRelayTable m_table;
    std::atomic<int> m_forgetAfterMs {10000};
    std::atomic<uint64_t> m_relayed {0};
    std::atomic<uint64_t> m_echoed {0};
};

} // namespace sdkserver
