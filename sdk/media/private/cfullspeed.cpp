/*
 * Runs the speed test on two threads that share one UDP socket. start() derives the pacing and
 * targets from what setup() stored; the receiver opens the socket and feeds replies into
 * m_replies, while the sender waits for that socket, probes, ranks, sends the bursts one server
 * after another and reports. Clearing m_running ends the loops of both, and stop() joins them
 * before it closes the socket and resets what they share. As stop() also drops the candidates,
 * another test needs setup() again.
 */
#include "cfullspeed.h"

#include "vqmedialog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace zorvi {

namespace {

const char *const cfullspeedLog = "private/cfullspeed";

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SpeedEndpoint endpointOf(const MediaServer &server)
{
    in_addr address {};
    // inet_pton takes numeric IPv4 only, so a host name, like a port outside 1-65535, gives an
    // empty endpoint; sendTo() skips address 0.
    if (server.port <= 0 || server.port > 65535 || inet_pton(AF_INET, server.ip.c_str(), &address) != 1)
        return {};
    // Endpoints are kept in host byte order; receive() converts a reply's origin the same way, so
    // both sides can be compared.
    return {ntohl(address.s_addr), uint16_t(server.port)};
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int openSpeedTestSocket()
{
    // Non-blocking, because receive() reads until recvfrom fails and must then get back to
    // checking m_running.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int buffer = 1024 * 1024;
    // A refused or reduced buffer size does not fail the opening.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

CFullSpeed::CFullSpeed()
    : m_openSocket(openSpeedTestSocket)
{ }

CFullSpeed::~CFullSpeed()
{
    stop();
}

int CFullSpeed::setup(std::list<MediaServer> servers, int rate, int duration, int packetSize,
                      CFullSpeedCallBack *callback, int repliesPerPacket)
{
    m_candidates.clear();
    for (MediaServer &server : servers)
        m_candidates.push_back(std::make_unique<MediaServer>(std::move(server)));
    if (rate <= 0 || duration <= 0 || packetSize <= 0 || repliesPerPacket <= 0)
        return -1;
    m_rate = rate;
    m_duration = duration;
    m_packetSize = packetSize;
    m_repliesPerPacket = repliesPerPacket;
    m_callback = callback;
    return 0;
}

// Both threads start here, so stop() joins exactly what started; the sender
// waits for the receiver's socket.
int CFullSpeed::start()
{
    // A test that ended by itself leaves its threads joinable, so stop() has to come before the
    // next start().
    if (m_running || m_sender.joinable() || m_receiver.joinable())
        return -1;
    if (m_rate <= 0 || m_duration <= 0 || m_packetSize <= 0 || m_repliesPerPacket <= 0)
        return -1;
    m_pacing = speedPacing(m_rate, m_duration, m_packetSize);
    if (m_pacing.totalPackets <= 0)
        return -1;
    // An unusable address still takes its place, so that index i means the same server in
    // m_candidates, m_targets and the probes.
    m_targets.clear();
    for (const auto &candidate : m_candidates)
        m_targets.push_back(endpointOf(*candidate));
    m_replies.reset(m_targets, m_pacing.totalPackets);
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        // Reset before the threads exist; otherwise the sender could take the previous test's
        // Ready for its own.
        m_socketState = SocketState::Pending;
    }
    m_running = true;
    // Creating a thread can throw after the receiver is already running; stop() then ends and
    // joins that one.
    try {
        m_receiver = std::thread([this] { receive(); });
        m_sender = std::thread([this] { send(); });
    } catch (const std::system_error &) {
        VqMediaLog::instance().log(cfullspeedLog, __LINE__, "CFullSpeed::start", "speed test: no thread");
        stop();
        return -1;
    }
    return 0;
}

// Must not be called from a callback: those run on the sender thread, which would then have to
// join itself.
int CFullSpeed::stop()
{
    m_running = false;
    m_socketChanged.notify_all();
    if (m_receiver.joinable())
        m_receiver.join();
    if (m_sender.joinable())
        m_sender.join();
    // Closed after both joins, since the threads use the descriptor until they end and a closed
    // number can be reused by another file.
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
    m_replies.reset({}, 0);
    m_candidates.clear();
    m_pacing = SpeedPacing();
    return 0;
}

void CFullSpeed::receive()
{
    const int fd = m_openSocket ? m_openSocket() : -1;
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_socket = fd;
        m_socketState = fd >= 0 ? SocketState::Ready : SocketState::Failed;
    }
    m_socketChanged.notify_all();
    if (fd < 0) {
        VqMediaLog::instance().log(cfullspeedLog, __LINE__, "CFullSpeed::receive", "speed test: no socket");
        return;
    }
    // One byte more than a packet, so a longer reply is seen as such.
    std::vector<uint8_t> buffer(size_t(m_packetSize) + 1);
    pollfd readable {fd, POLLIN, 0};
    while (m_running) {
        // Waits at most 10 ms, so stop() is noticed even when no reply comes.
        if (poll(&readable, 1, 10) <= 0)
            continue;
        while (m_running) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got
                = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            // Usually the queue is empty; back to poll.
            if (got < 0)
                break;
            const SpeedEndpoint sender {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            m_replies.onDatagram(buffer.data(), size_t(got), size_t(m_packetSize), sender, nowMs());
        }
    }
}

bool CFullSpeed::waitForSocket()
{
    std::unique_lock<std::mutex> lock(m_socketLock);
    // stop() ends the wait as well; the state may then still be Pending, which counts as no
    // socket.
    m_socketChanged.wait(lock, [this] { return m_socketState != SocketState::Pending || !m_running; });
    return m_socketState == SocketState::Ready;
}

void CFullSpeed::sendTo(const SpeedEndpoint &to, const std::vector<uint8_t> &bytes)
{
    if (to.address == 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.address);
    address.sin_port = htons(to.port);
    // A datagram that cannot go simply counts as lost.
    sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

void CFullSpeed::send()
{
    if (!waitForSocket()) {
        // Nothing can be measured: reported like a test no server answered.
        if (m_callback) {
            m_callback->OnFirstTest({});
            m_callback->OnAllServerFinished();
        }
        return;
    }
    m_replies.setPhase(SpeedReplies::Probing);
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const std::vector<uint8_t> probe = speedProbe(int32_t(i));
        // Noted before the datagrams leave, so that even the quickest reply finds its send time.
        // The probe goes out twice to survive one loss.
        m_replies.probeSent(i, nowMs());
        sendTo(m_targets[i], probe);
        sendTo(m_targets[i], probe);
    }
    sleepMs(m_replyWaitMs);
    m_replies.setPhase(SpeedReplies::Ranking);
    m_ranked = rank();
    if (m_callback)
        m_callback->OnFirstTest(m_ranked);
    m_replies.setPhase(SpeedReplies::Bursts);
    for (const MediaServer &server : m_ranked) {
        if (!m_running)
            break;
        burst(endpointOf(server));
        if (!m_running)
            break;
        // Gives the last packets' replies time to arrive before the slots are taken.
        sleepMs(m_replyWaitMs);
        SpeedTestServerResult result;
        if (evaluateBurst(m_replies.takeSlots(), m_repliesPerPacket, m_packetSize, m_duration, result) && m_callback) {
            result.ip = server.ip;
            result.port = server.port;
            m_callback->OnOneServerFinished(result);
        }
    }
    // Also reached when stop() cuts the test short, while stop() waits for this thread; the
    // callback object must live until stop() returns.
    if (m_callback)
        m_callback->OnAllServerFinished();
}

// Round trips on the low 32 bits of the times; a negative one is left out.
std::list<MediaServer> CFullSpeed::rank()
{
    std::list<MediaServer> ranked;
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        int64_t sendTime = 0;
        int64_t replyTime = 0;
        if (!m_replies.probeReply(i, sendTime, replyTime))
            continue;
        // Unsigned subtraction survives a wrap of the low 32 bits: sent at 0xFFFFFFF0 and answered
        // at 0x10 gives 0x20, 32 ms. A clock set back in between gives a negative value.
        const int32_t rtt = int32_t(uint32_t(replyTime) - uint32_t(sendTime));
        if (rtt < 0)
            continue;
        MediaServer server = *m_candidates[i];
        server.sendTime = sendTime;
        server.replyTime = replyTime;
        server.replied = true;
        server.rtt = rtt;
        ranked.push_back(server);
    }
    // The list's sort is stable, so equal round trips keep the candidates' order.
    ranked.sort([](const MediaServer &a, const MediaServer &b) { return a.rtt < b.rtt; });
    return ranked;
}

void CFullSpeed::burst(const SpeedEndpoint &target)
{
    m_replies.setBurstTarget(target);
    int k = 0;
    while (m_running && k < m_pacing.totalPackets) {
        // k runs on across the slots: 10 packets at 4 per slot go out as 4, 4 and 2, with a pause
        // after each group.
        for (int j = 0; j < m_pacing.packetsPerSlot && k < m_pacing.totalPackets && m_running; ++j, ++k) {
            m_replies.packetSent(k, nowMs());
            sendTo(target, speedPacket(k, m_repliesPerPacket, m_packetSize));
        }
        sleepMs(m_pacing.slotMs);
    }
}

} // namespace zorvi
