/*
 * Runs two loopback UDP helpers, each with its own worker thread: a peer that speaks KCP and
 * signal frames, and a relay that drops and delays datagrams. In the peer, datagrams feed KCP,
 * KCP's messages feed the frame assembler, and finished frames are recorded and perhaps answered.
 * The KCP state belongs to the worker, so other threads queue bytes under m_lock and wake it
 * through an eventfd. The relay forwards between its client-side socket and a socket connected to
 * the target port. Both destructors stop and join the worker before closing its descriptors.
 */
#include "udpsignalpeer.h"

#include "signal/frameassembler.h"
#include "signal/signalframe.h"
#include "udp/kcp.h"
#include "udp/kcpconnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

namespace sdktest {

namespace {

using Clock = std::chrono::steady_clock;

// Binds to port 0, so the kernel picks a free port, which getsockname reads back into port. On
// failure it returns -1 and leaves port untouched. The socket is non-blocking because the workers
// read until a call fails.
int boundLoopbackSocket(int &port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Adds one to the eventfd counter, which makes a poll on it return. Several wake-ups before a read
// simply add up.
void wakeUp(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

// One read resets the whole counter to zero. Without it, poll would keep returning at once.
void drainWake(int fd)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

// Each byte goes through uint8_t first so that a negative char is not sign-extended. Bytes 01 02
// 00 00 give 1 + 2 * 256 = 513.
uint32_t littleU32(const char *p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16
        | uint32_t(uint8_t(p[3])) << 24;
}

} // namespace

UdpSignalPeer::UdpSignalPeer()
{
    m_fd = boundLoopbackSocket(m_port);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last, since run() uses both descriptors; if either is missing there is no worker at
    // all.
    if (m_fd >= 0 && m_wakeFd >= 0)
        m_thread = std::thread([this] { run(); });
}

UdpSignalPeer::~UdpSignalPeer()
{
    m_stopping = true;
    if (m_thread.joinable()) {
        wakeUp(m_wakeFd);
        m_thread.join();
    }
    if (m_fd >= 0)
        close(m_fd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void UdpSignalPeer::setLoginAck(const std::string &body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loginAck = body;
}

void UdpSignalPeer::setEcho(bool echo)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_echo = echo;
}

void UdpSignalPeer::sendFrame(uint8_t type, const std::string &body)
{
    sendRaw(zorvi::SignalFrame::build(type, body));
}

// May be called before a client has connected: the bytes stay in m_outgoing until run() has a
// conversation to send them on.
void UdpSignalPeer::sendRaw(const std::string &bytes)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_outgoing.push_back(bytes);
    }
    wakeUp(m_wakeFd);
}

std::vector<UdpSignalPeer::Frame> UdpSignalPeer::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::vector<UdpSignalPeer::Frame> UdpSignalPeer::framesOf(uint8_t type) const
{
    std::vector<Frame> found;
    for (const Frame &frame : frames())
        if (frame.type == type)
            found.push_back(frame);
    return found;
}

// Counts the frames recorded so far as well as new ones, across conversations, so a test waiting
// for one more must ask for the earlier count plus one.
bool UdpSignalPeer::waitForFrames(uint8_t type, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Frame &frame : m_frames)
            seen += frame.type == type;
        return seen >= count;
    });
}

int UdpSignalPeer::conversations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_conversations;
}

bool UdpSignalPeer::waitForConversations(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_conversations >= count; });
}

// KCP calls this for each datagram it wants sent; user is the peer given to kcpCreate. A failed
// sendto is ignored, like a datagram lost on the way, which KCP makes up for by resending.
int UdpSignalPeer::output(const char *buffer, int length, zorvi::KcpControl *, void *user)
{
    auto *peer = static_cast<UdpSignalPeer *>(user);
    sendto(peer->m_fd, buffer, size_t(length), 0, reinterpret_cast<const sockaddr *>(peer->m_clientAddress.data()),
           socklen_t(peer->m_clientAddress.size()));
    return 0;
}

void UdpSignalPeer::takeDatagram(const char *data, size_t size, const sockaddr_storage &from, unsigned fromLength)
{
    // Too short for a KCP header, so the conversation number read next might not be there.
    if (size < zorvi::KcpControl::overhead)
        return;
    const uint32_t conv = littleU32(data);
    if (!m_kcp || m_kcp->conv != conv) {
        // A new connection of the client: a conversation of its own.
        m_kcp = zorvi::kcpCreate(conv, this);
        if (!m_kcp)
            return;
        m_kcp->output = &UdpSignalPeer::output;
        // In KCP's argument order: no-delay mode on, a 10 ms interval, fast resend after 2 skipped
        // acknowledgements, congestion control off.
        zorvi::kcpNoDelay(*m_kcp, 1, 10, 2, 1);
        zorvi::kcpWndSize(*m_kcp, 1000, 1000);
        zorvi::kcpSetMtu(*m_kcp, 1200);
        // A fresh assembler keeps half a frame from the previous conversation from being joined to
        // bytes of this one.
        m_assembler = std::make_unique<zorvi::FrameAssembler>();
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_conversations;
        m_changed.notify_all();
    }
    // Updated with each accepted datagram and before kcpInput, so output() answers the address the
    // client used last.
    m_clientAddress.assign(reinterpret_cast<const char *>(&from), reinterpret_cast<const char *>(&from) + fromLength);
    zorvi::kcpInput(*m_kcp, data, long(size));
}

// Runs on the worker thread only, as m_kcp has no lock. The bytes are queued in KCP and leave with
// the update and flush at the end of the pass in run().
void UdpSignalPeer::sendMessage(const std::string &bytes)
{
    if (m_kcp)
        zorvi::kcpSend(*m_kcp, bytes.data(), int(bytes.size()));
}

// A login is answered with the session ack whether or not echo is on. Other frames are sent back
// unchanged when echo is on, except heartbeats. The answer is built under m_lock, which guards
// m_loginAck and m_echo, and sent after the lock is released.
void UdpSignalPeer::handleFrame(const char *frame, int length)
{
    const zorvi::SignalMessage message = zorvi::SignalMessage::fromBytes(frame, length);
    std::string answer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back({message.type, message.body});
        m_changed.notify_all();
        if (message.type == zorvi::MsgLogin)
            answer = zorvi::SignalFrame::build(zorvi::MsgSessionAck, m_loginAck);
        else if (m_echo && message.type != zorvi::MsgHeartbeat)
            answer.assign(frame, size_t(length));
    }
    if (!answer.empty())
        sendMessage(answer);
}

void UdpSignalPeer::run()
{
    std::vector<char> datagram(65536);
    std::vector<char> message;
    while (!m_stopping) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The 1 ms limit keeps KCP's clock moving when no traffic arrives, so resends still
        // happen.
        poll(fds, 2, 1);
        if (fds[1].revents & POLLIN)
            drainWake(m_wakeFd);
        for (;;) {
            sockaddr_storage from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got
                = recvfrom(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0)
                break;
            takeDatagram(datagram.data(), size_t(got), from, fromLength);
        }
        // Skipping here leaves m_outgoing untouched, so bytes queued early are not lost.
        if (!m_kcp)
            continue;
        std::deque<std::string> outgoing;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            outgoing.swap(m_outgoing);
        }
        for (const std::string &bytes : outgoing)
            sendMessage(bytes);
        // A negative size means that no complete message is waiting. The spare byte keeps the
        // buffer non-empty even for a message of size 0.
        for (int size = zorvi::kcpPeekSize(*m_kcp); size >= 0; size = zorvi::kcpPeekSize(*m_kcp)) {
            message.resize(size_t(size) + 1);
            const int got = zorvi::kcpRecv(*m_kcp, message.data(), int(message.size()));
            if (got < 0)
                break;
            const bool valid = m_assembler->feed(message.data(), size_t(got),
                                                 [this](const char *frame, int length) { handleFrame(frame, length); });
            if (!valid)
                m_assembler->reset();
        }
        // The update comes first to give KCP the current time; the explicit flush then sends
        // answers and acknowledgements in this pass instead of at the next interval.
        zorvi::kcpUpdate(*m_kcp, zorvi::KcpConnection::currentMs());
        zorvi::kcpFlush(*m_kcp);
    }
}

struct UdpRelay::Held
{
    Clock::time_point due;
    bool toServer;
    std::string bytes;
};

UdpRelay::UdpRelay(int targetPort)
{
    m_clientFd = boundLoopbackSocket(m_port);
    // Connected to the target below, so send needs no address and recv takes datagrams from the
    // target alone.
    m_serverFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(targetPort));
    if (m_clientFd < 0 || m_serverFd < 0 || m_wakeFd < 0
        || connect(m_serverFd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
        // Port 0 tells the caller that setup failed. The destructor still closes whatever was
        // opened.
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

UdpRelay::~UdpRelay()
{
    m_stopping = true;
    if (m_thread.joinable()) {
        wakeUp(m_wakeFd);
        m_thread.join();
    }
    for (int fd : {m_clientFd, m_serverFd, m_wakeFd})
        if (fd >= 0)
            close(fd);
}

// The seed is stored before the flag, so a worker that sees the flag reads the new seed. Reseeding
// happens when the next datagram arrives.
void UdpRelay::setLoss(int percent, uint32_t seed)
{
    m_seed = seed;
    m_reseed = true;
    m_lossPercent = percent;
}

// Applies to datagrams taken from now on. After a cut, newer ones still wait behind those already
// held, since run() looks at the front alone.
void UdpRelay::setDelay(int milliseconds)
{
    m_delayMs = milliseconds;
}

void UdpRelay::run()
{
    std::mt19937 random(m_seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::deque<Held> held;
    sockaddr_storage client {};
    socklen_t clientLength = 0;
    std::vector<char> datagram(65536);
    auto take = [&](bool toServer, ssize_t size) {
        if (m_reseed.exchange(false))
            random.seed(m_seed);
        // Draws are 0 to 99, so a loss of 30 drops on 0 to 29, 0 drops nothing and 100 drops
        // everything. Both directions share one sequence of draws.
        if (percent(random) < m_lossPercent) {
            ++m_dropped;
            return;
        }
        held.push_back({Clock::now() + std::chrono::milliseconds(m_delayMs), toServer,
                        std::string(datagram.data(), size_t(size))});
    };
    while (!m_stopping) {
        int waitMs = 50;
        // Waits until the oldest held datagram is due. The clamp matters because a negative
        // timeout makes poll wait without limit: a datagram 5 ms overdue gives 0, not -5.
        if (!held.empty())
            waitMs = int(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - Clock::now()).count()));
        pollfd fds[3] = {{m_clientFd, POLLIN, 0}, {m_serverFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        poll(fds, 3, waitMs);
        if (fds[2].revents & POLLIN)
            drainWake(m_wakeFd);
        for (;;) {
            sockaddr_storage from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(m_clientFd, datagram.data(), datagram.size(), 0,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0)
                break;
            // Replies go to whichever client sent last. Until one has sent something, clientLength
            // is 0 and datagrams for the client are discarded when due.
            client = from;
            clientLength = fromLength;
            take(true, got);
        }
        for (;;) {
            const ssize_t got = recv(m_serverFd, datagram.data(), datagram.size(), 0);
            if (got < 0)
                break;
            take(false, got);
        }
        // One delay for all, so the held datagrams are due in order.
        while (!held.empty() && held.front().due <= Clock::now()) {
            const Held &next = held.front();
            if (next.toServer)
                send(m_serverFd, next.bytes.data(), next.bytes.size(), 0);
            else if (clientLength > 0)
                sendto(m_clientFd, next.bytes.data(), next.bytes.size(), 0, reinterpret_cast<sockaddr *>(&client),
                       clientLength);
            // Removed only after sending, because next refers to this element.
            held.pop_front();
        }
    }
}

} // namespace sdktest
