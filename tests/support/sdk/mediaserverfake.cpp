#include "mediaserverfake.h"

#include "mediapacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace sdktest {

struct MediaServerFake::Client
{
    sockaddr_storage address {};
    socklen_t length = 0;
    MediaRole role = MediaRole::Publish;
    uint8_t mediaType = 0;
    uint32_t vid = 0;
    uint32_t aid = 0;

    bool isFrom(const sockaddr_storage &from, socklen_t fromLength) const
    {
        return length == fromLength && std::memcmp(&address, &from, length) == 0;
    }
};

MediaServerFake::MediaServerFake()
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int buffer = 4 * 1024 * 1024;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (m_fd < 0 || m_wakeFd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_secondFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in second {};
    second.sin_family = AF_INET;
    second.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof second;
    if (m_secondFd >= 0 && bind(m_secondFd, reinterpret_cast<sockaddr *>(&second), sizeof second) == 0
        && getsockname(m_secondFd, reinterpret_cast<sockaddr *>(&second), &length) == 0)
        m_secondPort = ntohs(second.sin_port);
    m_thread = std::thread([this] { run(); });
}

MediaServerFake::~MediaServerFake()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_fd >= 0)
        close(m_fd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    if (m_secondFd >= 0)
        close(m_secondFd);
}

void MediaServerFake::setEchoRules(const EchoRules &rules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules = rules;
}

void MediaServerFake::echo(const uint8_t *data, size_t size, const sockaddr_storage &to, unsigned toLength)
{
    EchoRules rules;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rules = m_rules;
    }
    ++m_echoCount;
    if (rules.dropEvery > 0 && m_echoCount % uint64_t(rules.dropEvery) == 0)
        return;
    const auto *address = reinterpret_cast<const uint8_t *>(&to);
    Echo pending {std::chrono::steady_clock::now() + std::chrono::milliseconds(rules.delayMs),
                  std::vector<uint8_t>(data, data + size), std::vector<uint8_t>(address, address + toLength),
                  rules.fromSecondPort};
    for (int copy = 0; copy < rules.copies; ++copy)
        m_echoes.push_back(pending);
    ++m_echoed;
    sendDueEchoes();
}

int MediaServerFake::sendDueEchoes()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_echoes.empty() && m_echoes.front().due <= now) {
        const Echo &next = m_echoes.front();
        sendto(next.fromSecondPort ? m_secondFd : m_fd, next.bytes.data(), next.bytes.size(), 0,
               reinterpret_cast<const sockaddr *>(next.to.data()), socklen_t(next.to.size()));
        m_echoes.pop_front();
    }
    if (m_echoes.empty())
        return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_echoes.front().due - now).count();
    return int(wait) + 1;
}

void MediaServerFake::run()
{
    uint8_t buffer[65536];
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int wait = -1;
    for (;;) {
        poll(fds, 2, wait);
        if (fds[1].revents & POLLIN)
            return;
        wait = sendDueEchoes();
        for (;;) {
            sockaddr_storage from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got
                = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0)
                break;
            if (m_answering)
                handle(buffer, size_t(got), from, fromLength);
        }
        wait = sendDueEchoes();
    }
}

void MediaServerFake::handle(const uint8_t *data, size_t size, const sockaddr_storage &from, unsigned fromLength)
{
    auto sendTo = [this](const uint8_t *bytes, size_t count, const sockaddr_storage &to, socklen_t toLength) {
        sendto(m_fd, bytes, count, 0, reinterpret_cast<const sockaddr *>(&to), toLength);
    };
    MediaPacket packet;
    if (readMediaPacket(data, size, packet) != MediaPacketError::None || packet.kind == MediaPacketKind::Ping) {
        echo(data, size, from, fromLength);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto sender = m_clients.end();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
        if (it->isFrom(from, fromLength) && it->vid == packet.vid && it->aid == packet.aid)
            sender = it;
    switch (packet.kind) {
    case MediaPacketKind::Hello: {
        if (sender == m_clients.end()) {
            Client client;
            std::memcpy(&client.address, &from, fromLength);
            client.length = fromLength;
            client.vid = packet.vid;
            client.aid = packet.aid;
            m_clients.push_back(client);
            sender = m_clients.end() - 1;
        }
        sender->role = packet.role;
        sender->mediaType = packet.mediaType;
        MediaPacket ack;
        ack.kind = MediaPacketKind::Ack;
        ack.vid = packet.vid;
        ack.aid = packet.aid;
        std::vector<uint8_t> bytes;
        writeMediaPacket(ack, bytes);
        sendTo(bytes.data(), bytes.size(), from, fromLength);
        return;
    }
    case MediaPacketKind::Bye:
        if (sender != m_clients.end())
            m_clients.erase(sender);
        return;
    case MediaPacketKind::Video:
    case MediaPacketKind::Audio: {
        if (sender == m_clients.end() || sender->role != MediaRole::Publish)
            return;
        const bool video = packet.kind == MediaPacketKind::Video;
        for (const Client &player : m_clients) {
            const bool wants = player.role == MediaRole::Play
                && (video ? player.mediaType != 1 && player.vid == packet.vid
                          : player.mediaType != 2 && player.aid == packet.aid);
            if (wants) {
                sendTo(data, size, player.address, player.length);
                ++m_relayed;
            }
        }
        return;
    }
    default:
        return;
    }
}

void MediaServerFake::sendToClients(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Client &client : m_clients)
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&client.address), client.length);
}

int MediaServerFake::countClients(bool publishing) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const Client &client : m_clients)
        count += (client.role == MediaRole::Publish) == publishing;
    return count;
}

bool MediaServerFake::waitForClients(int publishers, int players, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (this->publishers() != publishers || this->players() != players) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace sdktest
