#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sockaddr_storage;

namespace sdktest {

// A media server stand-in on 127.0.0.1, port 0, for the local media engine:
// it takes every stream that says hello (and acknowledges it), relays the
// pictures and sound of publishers to the players of the same vid (pictures)
// or aid (sound), forgets a sender that says bye, and echoes every other
// datagram as it came (pings, speed-test probes, anything that is no media
// packet).
class MediaServerFake
{
public:
    MediaServerFake();
    ~MediaServerFake();
    MediaServerFake(const MediaServerFake &) = delete;
    MediaServerFake &operator=(const MediaServerFake &) = delete;

    // 0 when no socket could be bound.
    int port() const { return m_port; }

    // While false the server reads and drops everything and answers nothing.
    void setAnswering(bool answering) { m_answering = answering; }
    // Sends bytes as they are to every client that said hello.
    void sendToClients(const std::vector<uint8_t> &bytes);

    int publishers() const { return countClients(true); }
    int players() const { return countClients(false); }
    uint64_t relayed() const { return m_relayed; }
    uint64_t echoed() const { return m_echoed; }
    // Waits until the counts are reached; false after timeoutMs.
    bool waitForClients(int publishers, int players, int timeoutMs = 20000) const;

private:
    struct Client;

    int countClients(bool publishing) const;
    void run();
    void handle(const uint8_t *data, size_t size, const sockaddr_storage &from, unsigned fromLength);

    int m_fd = -1;
    int m_port = 0;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_answering {true};
    std::atomic<uint64_t> m_relayed {0};
    std::atomic<uint64_t> m_echoed {0};
    mutable std::mutex m_mutex;
    std::vector<Client> m_clients;
};

} // namespace sdktest
