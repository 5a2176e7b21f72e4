#include "signal/tcp/rtcsignal.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "signal/rtcsignalobserve.h"
#include "signal/signalframe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace zorvi {

namespace {

using Clock = std::chrono::steady_clock;

const char *const rtcsignalLog = "rtcsignal";
constexpr size_t kReceiveBytes = 64 * 1024;
const char *const logFunction = "RtcSignal::StartRtcSingnal";

// Errors after which the next cycle simply tries again.
bool isSoftError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINTR;
}

int64_t elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

} // namespace

RtcSignal::RtcSignal(RtcSignalObserve *observer, const std::list<ServerAddress> &servers)
    : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , m_lastHeartbeatCheck(Clock::now())
    , m_sendBuffer(SignalFrame::maxFrameSize)
    , m_observer(observer)
    , m_servers(servers)
{ }

RtcSignal::~RtcSignal()
{
    stop();
    closeSocket();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

int RtcSignal::StartRtcSingnal()
{
    if (m_running)
        return 0;
    m_running = true;
    try {
        m_thread = std::thread(&RtcSignal::threadLoop, this);
    } catch (const std::system_error &error) {
        m_running = false;
        logLine(rtcsignalLog, __LINE__, logFunction, std::string("Caught system_error with code") + error.what());
        return -1;
    }
    return 0;
}

int RtcSignal::stop()
{
    if (m_running.exchange(false)) {
        wake();
        if (m_thread.joinable())
            m_thread.join();
    }
    return 0;
}

void RtcSignal::reconnect()
{
    m_reconnectRequested = true;
    wake();
}

void RtcSignal::setNetworkConnected(bool connected)
{
    m_networkConnected = connected;
}

int RtcSignal::sendMsg(const char *data, int length, int msgId)
{
    if (m_wait.load() == Wait::IdleLink && writeNow(data, length, msgId))
        return 0;
    if (!m_queue.push(data, length, msgId, 1))
        return -1;
    // The thread takes every queued frame before it waits again, so a frame
    // queued while it works costs no system call here.
    if (m_wait.load() != Wait::Busy && m_wait.exchange(Wait::Busy) != Wait::Busy)
        wake();
    return 0;
}

bool RtcSignal::writeNow(const char *data, int length, int msgId)
{
    // On an idle link the caller writes the frame itself: handing it to a
    // thread asleep in poll cost a wake-up on every exchange. Only when
    // nothing is queued or under way, so frames keep their order. The thread
    // never gets here from its own callbacks: it is not waiting then.
    std::unique_lock<std::mutex> lock(m_writeLock, std::try_to_lock);
    if (!lock.owns_lock() || !m_connected || m_writeFailed || m_sendOffset != m_sendLength
        || m_reportedOffset != m_sendOffset || !data || length <= 0 || length > SignalFrame::maxFrameSize
        || !m_queue.empty())
        return false;
    resetPacked();
    m_packed.emplace_back();
    FrameQueue::Entry &entry = m_packed.back();
    entry.data.assign(data, size_t(length));
    entry.code = msgId;
    entry.flag = 1;
    appendToBuffer(entry);
    m_writeFailed = sendData() == -1;
    // Read under the lock: once it is let go, another caller may write.
    const bool writtenWhole = !m_writeFailed && m_sendOffset == m_sendLength;
    lock.unlock();
    if (writtenWhole) {
        // Reported on the thread's next turn (the answer, or the end of its
        // poll wait): a wake-up only for that would cost what was saved.
        // Until then a caller queues, and wakes it.
        m_wait = Wait::Waiting;
        return true;
    }
    // The thread writes the rest, or ends the connection.
    m_wait = Wait::Busy;
    wake();
    return true;
}

int RtcSignal::getSendState(int *queued, int *delaySec, bool *connected)
{
    m_queue.state(queued, delaySec);
    if (connected)
        *connected = m_connected;
    return 0;
}

void RtcSignal::wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void RtcSignal::sleepUnlessStopped(int ms)
{
    pollfd wakeFd {m_wakeFd, POLLIN, 0};
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (m_running) {
        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        // Frames queued meanwhile wake the wait; they wait for the connection.
        if (poll(&wakeFd, 1, int(left)) > 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        }
    }
}

void RtcSignal::closeSocket()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}

void RtcSignal::threadLoop()
{
    const SdkConfig &config = sdkConfig();
    while (m_running) {
        m_reconnectRequested = false;
        if (connectServer() == 0) {
            m_observer->SignalStatusCallBack(0, m_host, m_port);
            while (m_running && !m_reconnectRequested) {
                sendHeartbeat();
                if (pollOnce() == -1)
                    break;
            }
        }
        if (m_socket >= 0) {
            if (m_running && !m_reconnectRequested)
                m_observer->SignalStatusCallBack(-1, m_host, m_port);
            {
                std::lock_guard<std::mutex> lock(m_writeLock);
                m_connected = false;
                closeSocket();
                resetSending();
            }
            sleepUnlessStopped(config.reconnectAfterLostMs);
        } else {
            m_observer->SignalStatusCallBack(-2, m_host, m_port);
            m_connected = false;
            sleepUnlessStopped(config.reconnectAfterFailMs);
        }
    }
}

int RtcSignal::connectServer()
{
    if (m_servers.empty())
        return -1;
    while (!m_networkConnected && m_running)
        sleepUnlessStopped(sdkConfig().networkWaitMs);
    const ServerAddress server = m_servers.front();
    m_servers.splice(m_servers.end(), m_servers, m_servers.begin());
    m_host = server.host;
    m_port = server.port;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server.port));
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    if (m_socket < 0 || server.port <= 0 || server.port > 65535
        || inet_pton(AF_INET, server.host.c_str(), &address.sin_addr) != 1
        || setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0
        || fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK) != 0) {
        closeSocket();
        return -1;
    }
    const int sendBuffer = sdkConfig().sendBufferBytes;
    if (sendBuffer > 0)
        setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Signalling frames are small and wait for nothing: no Nagle delay.
    const int noDelay = 1;
    setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        m_connected = true;
        return 0;
    }
    if (errno != EINPROGRESS) {
        // Refused at once: no point waiting for the time limit.
        closeSocket();
        return -1;
    }
    const Clock::time_point started = Clock::now();
    const SdkConfig &config = sdkConfig();
    while (m_running) {
        pollfd writable {m_socket, POLLOUT, 0};
        if (poll(&writable, 1, config.connectPollMs) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) {
                m_connected = true;
                return 0;
            }
            m_connected = false;
            closeSocket();
            return -1;
        }
        if (elapsedMs(started) >= config.connectTimeoutMs) {
            m_connected = false;
            closeSocket();
            resetSending();
            return -1;
        }
    }
    return -1; // stopped: the loop closes the socket
}

int RtcSignal::pollOnce()
{
    if (m_reconnectRequested)
        return -1;
    const int written = writeQueued();
    if (written == -1)
        return -1;
    const bool writing = written == 1;
    if (!writing && !readyToWait())
        return 0;
    pollfd fds[2] = {{m_socket, short(POLLIN | (writing ? POLLOUT : 0)), 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, sdkConfig().pollWaitMs);
    m_wait = Wait::Busy;
    if (ready > 0) {
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
            // Woken by a caller's frame: where that caller shares this core,
            // it goes on queueing its burst first instead of being cut off
            // after each frame or two, which cost more in switches than the
            // frames did. With a core of its own this returns at once.
            sched_yield();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && recvData() == -1)
            return -1;
    }
    return m_reconnectRequested ? -1 : 0;
}

bool RtcSignal::readyToWait()
{
    // Announced before the queue is looked at, under its lock: a caller that
    // queues after the look sees the announcement and wakes the wait.
    m_wait = m_tookSeveral ? Wait::Waiting : Wait::IdleLink;
    if (m_queue.empty())
        return true;
    m_wait = Wait::Busy;
    return false;
}

int RtcSignal::writeQueued()
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    if (m_writeFailed)
        return -1;
    reportWritten(); // what a caller wrote on the idle link
    // Until the socket takes no more: a poll per frame cost more than the
    // frame itself, and a frame queued on an idle link leaves at once.
    for (;;) {
        if (m_sendOffset == m_sendLength) {
            packQueued();
            if (m_sendLength == 0)
                return 0;
        }
        const int before = m_sendOffset;
        if (sendData() == -1)
            return -1;
        reportWritten();
        if (m_sendOffset == before)
            return 1; // full: the poll waits until it is writable
    }
}

void RtcSignal::packQueued()
{
    // All that fits, under one lock: a lock per frame made the callers and
    // this thread wait on each other.
    m_queue.takeUpTo(m_sendBuffer.size(), m_packed); // hands the written ones back
    restartBuffer();
    if (!m_packed.empty())
        m_tookSeveral = m_packed.size() > 1;
    for (const FrameQueue::Entry &entry : m_packed)
        appendToBuffer(entry);
}

void RtcSignal::appendToBuffer(const FrameQueue::Entry &entry)
{
    std::memcpy(m_sendBuffer.data() + m_sendLength, entry.data.data(), entry.data.size());
    m_sendLength += int(entry.data.size());
    m_packedEnds.push_back(m_sendLength);
}

void RtcSignal::resetPacked()
{
    m_packed.clear();
    restartBuffer();
}

void RtcSignal::restartBuffer()
{
    m_packedEnds.clear();
    m_reported = 0;
    m_reportedOffset = 0;
    m_sendOffset = 0;
    m_sendLength = 0;
}

void RtcSignal::resetSending()
{
    // Every connection starts at a frame boundary both ways: the partial
    // frames of the last one are dropped; frames not begun wait for the next.
    reportWritten();
    m_assembler.reset();
    std::vector<FrameQueue::Entry> unsent;
    for (size_t i = 0; i < m_packed.size(); ++i) {
        const int begin = m_packedEnds[i] - int(m_packed[i].data.size());
        if (begin >= m_sendOffset)
            unsent.push_back(std::move(m_packed[i]));
    }
    m_queue.putBack(std::move(unsent));
    resetPacked();
    m_writeFailed = false;
}

int RtcSignal::recvData()
{
    // What the socket holds, many frames at a time, not a header or a body
    // per system call; taken on first use.
    if (m_receiveBuffer.empty())
        m_receiveBuffer.resize(kReceiveBytes);
    const ssize_t count = recv(m_socket, m_receiveBuffer.data(), m_receiveBuffer.size(), 0);
    if (count < 0)
        return isSoftError(errno) ? 0 : -1;
    if (count == 0)
        return -1; // the server closed the connection
    const bool valid = m_assembler.feed(m_receiveBuffer.data(), size_t(count), [this](const char *frame, int length) {
        m_observer->SignalMsgCallBack(frame, length, 0);
    });
    return valid ? 0 : -1;
}

int RtcSignal::sendData()
{
    if (m_sendOffset >= m_sendLength)
        return 0;
    // MSG_NOSIGNAL: a peer that closed must not raise SIGPIPE in the host.
    const ssize_t count = ::send(m_socket, m_sendBuffer.data() + m_sendOffset, size_t(m_sendLength - m_sendOffset),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0)
        return isSoftError(errno) ? 0 : -1;
    if (count == 0)
        return -1;
    m_sendOffset += int(count);
    return 0;
}

void RtcSignal::reportWritten()
{
    if (m_sendOffset == m_reportedOffset)
        return;
    m_reportedOffset = m_sendOffset;
    for (; m_reported < m_packed.size() && m_packedEnds[m_reported] <= m_sendOffset; ++m_reported)
        reportSent(m_reported, 0);
    if (m_reported < m_packed.size() && m_packedEnds[m_reported] - int(m_packed[m_reported].data.size()) < m_sendOffset)
        reportSent(m_reported, -1);
}

void RtcSignal::reportSent(size_t packed, int result)
{
    const int length = int(m_packed[packed].data.size());
    m_observer->SignalSendCallBack(m_packed[packed].code, result, m_sendBuffer.data() + m_packedEnds[packed] - length,
                                   length);
}

void RtcSignal::sendHeartbeat()
{
    if (elapsedMs(m_lastHeartbeatCheck) < sdkConfig().heartbeatMs)
        return;
    m_lastHeartbeatCheck = Clock::now();
    // This thread writes it on its next turn: no wake-up needed.
    m_queue.pushIfEmpty(SignalFrame::build(MsgHeartbeat, std::string()), -1, 0);
}

} // namespace zorvi
