/*
 * Serves one client at a time on a loopback port, speaking frames of a type byte, a four-byte
 * little-endian length and a body. A single thread runs loop(), which does all accepting, reading
 * and writing. The public methods only change state under m_lock and, where the loop must act on
 * it, wake it through an eventfd. Received frames are kept for the waiting methods and also passed
 * to an optional callback on the loop's thread.
 */
#include "frameserver.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdktest {

namespace {

// A body of 300 bytes (0x12C) gets the length bytes 2C 01 00 00 after the type, 305 bytes in all.
std::string frameBytes(uint8_t type, const std::string &body)
{
    std::string bytes(1, char(type));
    const uint32_t length = uint32_t(body.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((length >> shift) & 0xFF));
    return bytes + body;
}

} // namespace

FrameServer::FrameServer(int receiveBuffer)
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen(), so that accepted connections inherit the buffer size.
    if (receiveBuffer > 0)
        setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address asks for port 0, so the kernel picks a free one and getsockname() reads it back.
    // On failure no thread starts.
    if (bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_listenFd, 8) != 0
        || getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&FrameServer::loop, this);
}

FrameServer::~FrameServer()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    wake();
    // The thread uses all three descriptors, so it must have ended before they are closed.
    if (m_thread.joinable())
        m_thread.join();
    dropClient();
    close(m_listenFd);
    close(m_wakeFd);
}

void FrameServer::wake()
{
    const uint64_t one = 1;
    // Adds one to the eventfd's counter, which makes a poll() under way return at once.
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void FrameServer::sendFrame(uint8_t type, const std::string &body)
{
    sendRaw(frameBytes(type, body));
}

// Queues the bytes as they are, so a test can send broken or partial frames. Without a client they
// stay queued until one connects.
void FrameServer::sendRaw(const std::string &bytes, int delayMs)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_outgoing.push_back({bytes, delayMs});
    }
    wake();
}

void FrameServer::closeConnection()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeRequested = true;
    }
    wake();
}

void FrameServer::setReading(bool reading)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reading = reading;
    }
    wake();
}

void FrameServer::setAnswerHeartbeats(bool answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answerHeartbeats = answer;
}

void FrameServer::setOnFrame(std::function<void(const Frame &)> onFrame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_onFrame = std::move(onFrame);
}

std::vector<FrameServer::Frame> FrameServer::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::vector<FrameServer::Frame> FrameServer::framesOf(uint8_t type) const
{
    std::vector<Frame> matching;
    for (const Frame &frame : frames()) {
        if (frame.type == type)
            matching.push_back(frame);
    }
    return matching;
}

int FrameServer::connections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

bool FrameServer::waitForFrames(uint8_t type, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Frame &frame : m_frames)
            seen += frame.type == type ? 1 : 0;
        return seen >= count;
    });
}

bool FrameServer::waitForConnections(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_connections >= count; });
}

bool FrameServer::waitForDisconnect(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Tests the present state rather than an event: if the client has already gone, this returns
    // true at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_clientFd < 0; });
}

void FrameServer::dropClient()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_clientFd >= 0)
        close(m_clientFd);
    m_clientFd = -1;
    // A half-received frame must not be joined to the next client's first bytes.
    m_received.clear();
    m_changed.notify_all();
}

void FrameServer::readClient()
{
    char buffer[65536];
    const ssize_t count = recv(m_clientFd, buffer, sizeof buffer, 0);
    // Zero means the peer closed its side and a negative count is an error; both end the
    // connection.
    if (count <= 0) {
        dropClient();
        return;
    }
    std::vector<Frame> complete;
    std::function<void(const Frame &)> onFrame;
    bool answer = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.append(buffer, size_t(count));
        // One recv() may hold several frames or part of one. FC 00 00 00 00 is a whole frame with
        // an empty body; with fewer than 5 + length bytes the rest waits in m_received for the
        // next read.
        while (m_received.size() >= 5) {
            uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= uint32_t(uint8_t(m_received[size_t(1 + i)])) << (8 * i);
            if (m_received.size() < 5 + size_t(length))
                break;
            complete.push_back({uint8_t(m_received[0]), m_received.substr(5, length)});
            m_received.erase(0, 5 + size_t(length));
        }
        m_frames.insert(m_frames.end(), complete.begin(), complete.end());
        // Copied so that the callback runs without the lock and may itself call sendFrame() or
        // frames().
        onFrame = m_onFrame;
        answer = m_answerHeartbeats;
    }
    m_changed.notify_all();
    for (const Frame &frame : complete) {
        // The reply is queued before the callback runs, so it goes out ahead of anything the
        // callback sends for this frame. No wake is needed, as the loop checks the queue on its
        // next pass.
        if (answer && frame.type == 0xFC) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_outgoing.push_back({frameBytes(0xFD, std::string()), 0});
        }
        if (onFrame)
            onFrame(frame);
    }
}

// Sends at most one queued item. False means that the connection failed and the unsent rest of
// that item is lost.
bool FrameServer::writeClient()
{
    Outgoing next;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_outgoing.empty())
            return true;
        next = m_outgoing.front();
        m_outgoing.pop_front();
    }
    // Sleeps on the loop's thread, so nothing is accepted or read during the delay and later items
    // keep their order.
    if (next.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(next.delayMs));
    size_t sent = 0;
    while (sent < next.bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        const ssize_t count = ::send(m_clientFd, next.bytes.data() + sent, next.bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += size_t(count);
    }
    return true;
}

void FrameServer::loop()
{
    for (;;) {
        bool reading = true;
        bool closing = false;
        bool writing = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping)
                return;
            reading = m_reading;
            // A client counts as connected once the kernel completed its
            // connect, which can be before this loop took the connection: the
            // request waits for it rather than being lost.
            closing = m_closeRequested && m_clientFd >= 0;
            if (closing)
                m_closeRequested = false;
            writing = !m_outgoing.empty();
        }
        if (closing)
            dropClient();
        // m_clientFd is read here without the lock because only this thread changes it while the
        // loop runs.
        if (m_clientFd >= 0 && writing && !writeClient())
            dropClient();
        bool more = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // writeClient() sends one item per pass, so if more are left the poll below must not
            // wait.
            more = !m_outgoing.empty() && m_clientFd >= 0;
        }
        // With reading off, the client's data stays in the kernel's buffers until they fill and
        // its sends stall. poll() still reports POLLHUP and POLLERR, which are never masked.
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {m_clientFd, short(reading ? POLLIN : 0), 0}};
        if (poll(fds, m_clientFd >= 0 ? 3 : 2, more ? 0 : 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // One read resets the counter to zero, however many wakes have added up.
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A new connection replaces the present one. dropClient() locks m_lock itself, so
                // it comes before the guard.
                dropClient();
                std::lock_guard<std::mutex> guard(m_lock);
                m_clientFd = client;
                ++m_connections;
                m_changed.notify_all();
            }
        }
        if (m_clientFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            readClient();
    }
}

// Binds to a port the kernel picks and closes it again without listening, so a connection there is
// refused as long as nothing else takes the port.
int closedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace sdktest
