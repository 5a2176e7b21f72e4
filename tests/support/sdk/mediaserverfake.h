#pragma once

#include "mediarelaytable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

// A media server stand-in on 127.0.0.1, port 0, for the local media engine:
// it takes every stream that says hello (and acknowledges it), relays the
// pictures and sound of publishers to the players of the same vid (pictures)
// or aid (sound), forgets a sender that says bye, answers media and pings of
// a stream it does not hold with a bye, and echoes every other datagram as it
// came (the pings of its streams, speed-test probes, anything that is no
// media packet). It keeps the sound publishers send, with when it read it,
// when a test asks.
class MediaServerFake
{
public:
    MediaServerFake();
    ~MediaServerFake();
    MediaServerFake(const MediaServerFake &) = delete;
    MediaServerFake &operator=(const MediaServerFake &) = delete;

    // 0 when no socket could be bound.
    int port() const { return m_port; }

    // How echoes go back: every dropEvery-th datagram is not echoed (0:
    // all are), each echo goes `copies` times, after delayMs, and from the
    // second port instead of the first when asked.
    struct EchoRules
    {
        int dropEvery = 0;
        int copies = 1;
        int delayMs = 0;
        bool fromSecondPort = false;
    };
    void setEchoRules(const EchoRules &rules);
    int secondPort() const { return m_secondPort; }

    // While false the server reads and drops everything and answers nothing.
    void setAnswering(bool answering) { m_answering = answering; }
    // Forgets every stream, as a server that restarted on its port has.
    void forgetStreams();
    // Sends bytes as they are to every client that said hello.
    void sendToClients(const std::vector<uint8_t> &bytes);

    // A piece of sound a publisher sent, as the server read it.
    struct ReceivedSound
    {
        uint32_t aid = 0;
        uint32_t sequence = 0;
        std::vector<int16_t> samples;
        std::chrono::steady_clock::time_point readAt;
    };
    // Keeps the publishers' sound from now on (off: forgets it).
    void recordSound(bool on);
    std::vector<ReceivedSound> receivedSound() const;

    int publishers() const;
    int players() const;
    uint64_t relayed() const { return m_relayed; }
    uint64_t echoed() const { return m_echoed; }
    // Waits until the counts are reached; false after timeoutMs.
    bool waitForClients(int publishers, int players, int timeoutMs = 20000) const;

private:
    void run();
    void handle(const uint8_t *data, size_t size, const sdkserver::MediaRelayTable::Address &from);

    struct Echo
    {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> bytes;
        sdkserver::MediaRelayTable::Address to;
        bool fromSecondPort;
    };
    void echo(const uint8_t *data, size_t size, const sdkserver::MediaRelayTable::Address &to);
    // Sends the delayed echoes that are due; the wait until the next one in
    // ms, or -1 when none waits.
    int sendDueEchoes();

    int m_fd = -1;
    int m_port = 0;
    int m_secondFd = -1;
    int m_secondPort = 0;
    EchoRules m_rules; // under m_mutex
    uint64_t m_echoCount = 0; // the server's thread only
    std::deque<Echo> m_echoes; // the delayed ones, due in order; the server's thread only
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_answering {true};
    std::atomic<uint64_t> m_relayed {0};
    std::atomic<uint64_t> m_echoed {0};
    mutable std::mutex m_mutex;
    sdkserver::MediaRelayTable m_table {everyone()};
    bool m_recordingSound = false; // under m_mutex
    std::vector<ReceivedSound> m_sound; // under m_mutex

    // Every hello is let in, whatever it proves, and no session is bounded.
    static sdkserver::MediaRelayTable everyone();
};

} // namespace sdktest
