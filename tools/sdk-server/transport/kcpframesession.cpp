#include "kcpframesession.h"

#include "datagramoutbox.h"
#include "loopwaker.h"
#include "outgoingframe.h"
#include "signal/signalframe.h"
#include "transportlog.h"
#include "udp/kcp.h"
#include "udp/kcpconnection.h"

namespace sdkserver {

namespace {

// Whole messages taken out of KCP per turn at most, as the SDK's client does.
constexpr int kReadsPerTurn = 256;
// A closed session's last frames get this long to be acknowledged.
constexpr auto kDrainTime = std::chrono::seconds(5);
// Frame storage kept between turns; a larger burst's is given back.
constexpr size_t kKeptSendBytes = 64 * 1024;
// Message storage kept between turns; a larger message's is given back.
constexpr size_t kKeptMessageBytes = 4096;

} // namespace

std::shared_ptr<KcpFrameSession> KcpFrameSession::create(uint32_t conv, const UdpAddress &client,
                                                         DatagramOutbox &outbox, LoopWaker &waker)
{
    std::shared_ptr<KcpFrameSession> session(new KcpFrameSession(client, outbox, waker));
    session->m_kcp = zorvi::kcpCreate(conv, session.get());
    if (!session->m_kcp)
        return nullptr;
    zorvi::KcpControl &kcp = *session->m_kcp;
    kcp.output = &KcpFrameSession::output;
    // The SDK's client settings, so both ends pace alike.
    zorvi::kcpNoDelay(kcp, 1, 10, 2, 1);
    zorvi::kcpWndSize(kcp, 1000, 1000);
    if (zorvi::kcpSetMtu(kcp, 1200) != 0)
        return nullptr;
    kcp.stream = 0;
    return session;
}

KcpFrameSession::KcpFrameSession(const UdpAddress &client, DatagramOutbox &outbox, LoopWaker &waker)
    : m_client(client)
    , m_peer("kcp " + client.text())
    , m_outbox(outbox)
    , m_waker(waker)
    , m_opened(Clock::now())
    , m_lastHeard(m_opened)
{ }

KcpFrameSession::~KcpFrameSession() = default;

void KcpFrameSession::send(uint8_t type, std::string_view body)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != State::Open || m_overflowed)
            return;
        wake = m_pending.empty();
        if (!appendOutgoingFrame(*this, type, body, m_pending))
            return;
        if (m_pending.size() + m_unackedBytes > maxQueuedBytes) {
            m_overflowed = true;
            wake = true;
        }
    }
    if (wake)
        m_waker.wake();
}

void KcpFrameSession::close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != State::Open)
            return;
        m_state = State::Draining;
        m_closing = true;
    }
    m_waker.wake();
}

std::string KcpFrameSession::peer() const
{
    return m_peer + " conv " + std::to_string(m_kcp ? m_kcp->conv : 0);
}

bool KcpFrameSession::input(const char *datagram, size_t size, Clock::time_point now)
{
    if (zorvi::kcpInput(*m_kcp, datagram, long(size)) != 0)
        return false;
    m_lastHeard = now;
    return true;
}

bool KcpFrameSession::messageWaits() const
{
    return !m_closing && zorvi::kcpPeekSize(*m_kcp) >= 0;
}

bool KcpFrameSession::readFrames(const FrameHandler &onFrame)
{
    if (m_closing)
        return true;
    // Each message is taken whole and its frames handed on from where they
    // lie: the client sends a message per frame, and asking for each frame's
    // header and body apart cost two reads and two copies a frame.
    const zorvi::FrameAssembler::Deliver deliver = [&](const char *frame, int length) {
        // Once closed, the rest of what came is not the sink's.
        if (m_closing)
            return;
        onFrame(
            uint8_t(frame[0]),
            std::string_view(frame + zorvi::SignalFrame::headerSize, size_t(length - zorvi::SignalFrame::headerSize)));
    };
    bool followed = true;
    for (int reads = 0; followed && reads < kReadsPerTurn; ++reads) {
        const int size = zorvi::kcpPeekSize(*m_kcp);
        if (size < 0)
            break;
        if (size > zorvi::KcpConnection::maxMessageSize) {
            followed = false;
            break;
        }
        if (m_message.size() < size_t(size))
            m_message.resize(size_t(size));
        const int got = zorvi::kcpRecv(*m_kcp, m_message.data(), size);
        if (got < 0)
            break;
        followed = m_assembler.feed(m_message.data(), size_t(got), deliver);
    }
    if (m_message.capacity() > kKeptMessageBytes)
        std::vector<char>().swap(m_message);
    if (!followed)
        transportLog(peer() + ": a message or frame length outside what the SDK sends, closing");
    return followed;
}

KcpFrameSession::State KcpFrameSession::pump(uint32_t nowMs)
{
    State state;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_overflowed) {
            transportLog(peer() + ": more than " + std::to_string(maxQueuedBytes) + " bytes unacknowledged, closing");
            return State::Ended;
        }
        // The two buffers trade places, so neither is allocated anew.
        m_sending.clear();
        m_sending.swap(m_pending);
        state = m_state;
    }
    sendFrames(m_sending);
    if (m_sending.capacity() > kKeptSendBytes)
        std::string().swap(m_sending);
    zorvi::kcpUpdate(*m_kcp, nowMs);
    zorvi::kcpFlush(*m_kcp);
    const int waiting = zorvi::kcpWaitSnd(*m_kcp);
    m_unackedBytes = size_t(waiting) * m_kcp->mss;
    if (state != State::Draining)
        return state;
    const Clock::time_point now = Clock::now();
    if (m_drainDeadline == Clock::time_point())
        m_drainDeadline = now + kDrainTime;
    return waiting == 0 || now > m_drainDeadline ? State::Ended : State::Draining;
}

void KcpFrameSession::sendFrames(const std::string &frames)
{
    // The client reads its messages as one byte stream, so whole frames
    // share a message up to one segment: a burst of small frames then costs
    // KCP, the kernel and the client a segment and an acknowledgement per
    // few frames rather than per frame. A frame larger than a segment has a
    // message of its own.
    const size_t segmentBytes = m_kcp->mss;
    size_t begin = 0;
    size_t end = 0;
    while (end < frames.size()) {
        const size_t frameSize
            = zorvi::SignalFrame::headerSize + size_t(zorvi::SignalFrame::bodyLength(frames.data() + end));
        if (end > begin && end + frameSize - begin > segmentBytes) {
            zorvi::kcpSend(*m_kcp, frames.data() + begin, int(end - begin));
            begin = end;
        }
        end += frameSize;
    }
    if (end > begin)
        zorvi::kcpSend(*m_kcp, frames.data() + begin, int(end - begin));
}

void KcpFrameSession::end()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = State::Ended;
    m_pending.clear();
}

int KcpFrameSession::output(const char *packet, int length, zorvi::KcpControl *, void *user)
{
    auto *session = static_cast<KcpFrameSession *>(user);
    if (length > 0 && !session->m_addressLost && !session->m_outbox.add(packet, size_t(length), session->m_client))
        session->m_addressLost = true;
    return 0;
}

} // namespace sdkserver
