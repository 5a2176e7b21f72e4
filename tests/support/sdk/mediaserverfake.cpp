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

void MediaServerFake::echo(const uint8_t *data, size_t size, const sdkserver::MediaRelayTable::Address &to)
{
    EchoRules rules;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rules = m_rules;
    }
    ++m_echoCount;
    if (rules.dropEvery > 0 && m_echoCount % uint64_t(rules.dropEvery) == 0)
        return;
    Echo pending {std::chrono::steady_clock::now() + std::chrono::milliseconds(rules.delayMs),
                  std::vector<uint8_t>(data, data + size), to, rules.fromSecondPort};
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
               reinterpret_cast<const sockaddr *>(&next.to.storage), next.to.length);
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
            sdkserver::MediaRelayTable::Address from;
            const ssize_t got
                = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from.storage), &from.length);
            if (got < 0)
                break;
            if (m_answering)
                handle(buffer, size_t(got), from);
        }
        wait = sendDueEchoes();
    }
}

void MediaServerFake::handle(const uint8_t *data, size_t size, const sdkserver::MediaRelayTable::Address &from)
{
    using sdkserver::MediaRelayTable;
    const auto sendTo = [this](const uint8_t *bytes, size_t count, const MediaRelayTable::Address &to,
                               MediaRelayTable::Outgoing what) {
        sendto(m_fd, bytes, count, 0, reinterpret_cast<const sockaddr *>(&to.storage), to.length);
        if (what == MediaRelayTable::Outgoing::Relayed)
            ++m_relayed;
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    MediaPacket packet;
    if (m_recordingSound && readMediaPacket(data, size, packet) == MediaPacketError::None
        && packet.kind == MediaPacketKind::Audio)
        m_sound.push_back(
            {packet.aid, packet.sequence,
             std::vector<int16_t>(packet.samples.begin(), packet.samples.begin() + long(packet.sampleCount)),
             std::chrono::steady_clock::now()});
    if (m_table.handle(data, size, from, MediaRelayTable::steadyNowMs(), sendTo) == MediaRelayTable::Verdict::Echo) {
        lock.unlock();
        echo(data, size, from);
    }
}

void MediaServerFake::recordSound(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordingSound = on;
    if (!on)
        m_sound.clear();
}

std::vector<MediaServerFake::ReceivedSound> MediaServerFake::receivedSound() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sound;
}

void MediaServerFake::forgetStreams()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table = everyone();
}

sdkserver::MediaRelayTable MediaServerFake::everyone()
{
    constexpr size_t kStreams = 4096;
    sdkserver::MediaRelayTable::Admission admission;
    admission.admit = [](const MediaPacket &) {
        return std::optional<std::string>(std::string());
    };
    admission.isOpen = [](const std::string &) {
        return true;
    };
    return sdkserver::MediaRelayTable(admission, {kStreams, kStreams});
}

void MediaServerFake::sendToClients(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &client : m_table.clients())
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&client.storage), client.length);
}

int MediaServerFake::publishers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table.publishers();
}

int MediaServerFake::players() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table.players();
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
