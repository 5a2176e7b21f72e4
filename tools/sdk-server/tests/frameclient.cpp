#include "frameclient.h"

#include "signal/frameassembler.h"
#include "signal/signalframe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sdkserver {

FrameClient::~FrameClient()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FrameClient::connect(int port, int fd)
{
    m_fd = fd >= 0 ? fd : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    m_reader = std::thread(&FrameClient::read, this);
    return true;
}

bool FrameClient::send(uint8_t type, const std::string &body)
{
    const std::string frame = zorvi::SignalFrame::build(type, body);
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t count = ::send(m_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += size_t(count);
    }
    return true;
}

void FrameClient::read()
{
    zorvi::FrameAssembler assembler;
    const auto deliver = [this](const char *frame, int length) {
        const zorvi::SignalMessage message = zorvi::SignalMessage::fromBytes(frame, length);
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back({message.type, message.body});
        m_changed.notify_all();
    };
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (count <= 0 || !assembler.feed(buffer, size_t(count), deliver))
            break;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

std::vector<FrameClient::Frame> FrameClient::framesOf(uint8_t type) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Frame> out;
    for (const Frame &frame : m_frames) {
        if (frame.type == type)
            out.push_back(frame);
    }
    return out;
}

std::string FrameClient::waitFor(uint8_t type, size_t index, int timeoutMs, bool *arrived) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::string body;
    bool found = false;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Frame &frame : m_frames) {
            if (frame.type == type && seen++ == index) {
                body = frame.body;
                found = true;
            }
        }
        return found || m_closed;
    });
    if (arrived)
        *arrived = found;
    return body;
}

bool FrameClient::waitForClose(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed; });
}

} // namespace sdkserver
