/*
 * Keeps one media channel joined over a link to a relay, and carries pictures and sound both ways.
 * Public calls note what is wanted and post the work to m_thread, where the link state, the
 * joining and the reconnecting are handled; outcomes come back as events. Media skips that queue:
 * frames are sent on the caller's thread and received ones are handled within the transport's
 * callback. updateLink compares what is wanted with the link and opens or closes it. Each opening
 * or ending of the link raises m_linkGeneration, which retires the beats scheduled for the earlier
 * one.
 */
#include "mediarelaychannel.h"

#include <algorithm>
#include <cstring>

namespace {

// The relay's answers that matter here.
constexpr int kRelayTokenInvalid = 101;
constexpr int kRelayTokenExpired = 102;
constexpr int kRelayUidInUse = 109;

// Rounds down and stops at 100; 3 of 40 gives 7. A period in which nothing was counted gives 0,
// not a division by zero.
int percentOf(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 0 : int(std::min<uint64_t>(100, part * 100 / whole));
}

int millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

} // namespace

// Grades from 1, the best, to 6. Both values must fit the same row, so the worse one decides: 150
// ms with 5 percent loss misses the second row on loss, fits {400, 8} and gives 3.
int MediaRelayChannel::quality(int roundTripMs, int lossPercent)
{
    struct Bound
    {
        int roundTripMs;
        int lossPercent;
    };
    static const Bound bounds[] = {{100, 1}, {200, 3}, {400, 8}, {800, 15}, {2000, 30}};
    for (int i = 0; i < 5; ++i)
        if (roundTripMs <= bounds[i].roundTripMs && lossPercent <= bounds[i].lossPercent)
            return i + 1;
    return 6;
}

MediaRelayChannel::MediaRelayChannel(Options options, Callbacks callbacks)
    : m_options(std::move(options))
    , m_callbacks(std::move(callbacks))
    , m_silence(m_options.pingIntervalMs, m_options.silenceLimitMs)
{
    m_reconnectDelayMs = m_options.reconnectFirstDelayMs;
    // Whatever the relay sends is a sign of life, heard as it arrives: a
    // pong that waits behind the channel's own work is no silence.
    RtcMediaTransport::Callbacks link;
    link.opened = [this] {
        m_silence.heard(nowMs());
        m_thread.post([this] { onOpened(); });
    };
    // The text is copied into the task, which runs after this callback has returned.
    link.text = [this](const std::string &text) {
        m_silence.heard(nowMs());
        m_thread.post([this, text] { onText(text); });
    };
    // Not posted, so media does not wait behind the channel's work; onBinary therefore runs
    // alongside the tasks of m_thread.
    link.binary = [this](const uint8_t *data, size_t size) {
        m_silence.heard(nowMs());
        onBinary(data, size);
    };
    link.closed = [this](const std::string &reason) {
        m_thread.post([this, reason] { onClosed(reason); });
    };
    // Made last, since the callbacks handed over use m_silence and m_thread.
    m_transport = m_options.transportFactory(std::move(link));
}

MediaRelayChannel::~MediaRelayChannel()
{
    shutdown();
}

// The link is closed before the thread stops. Membership is cleared directly, not through
// setInChannel, so the membership callback does not hear of it.
void MediaRelayChannel::shutdown()
{
    if (m_transport)
        m_transport->close();
    m_thread.stop();
    m_inChannel = false;
}

int64_t MediaRelayChannel::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
}

void MediaRelayChannel::raise(std::function<void(RtcEngineEventHandler &)> event)
{
    if (m_callbacks.raise)
        m_callbacks.raise(std::move(event));
}

void MediaRelayChannel::log(bool isWarning, const std::string &text)
{
    if (m_callbacks.log)
        m_callbacks.log(isWarning, text);
}

// Returns before anything is sent; success or refusal arrives as an event. While a channel is
// wanted, another channel or uid is refused until leave, and a repeat of the same pair is accepted
// without using its token.
int MediaRelayChannel::join(const std::string &token, const std::string &channel, uint32_t uid)
{
    {
        std::lock_guard<std::mutex> lock(m_wantMutex);
        if (m_wanted) {
            // Asking again for the channel joined is no fault: the signalling
            // side repeats its join after every reconnection.
            return channel == m_wantedChannel && uid == m_wantedUid ? RtcOk : RtcErrRefused;
        }
        m_wanted = true;
        m_wantedChannel = channel;
        m_wantedUid = uid;
    }
    m_thread.post([this, token, channel, uid] {
        m_channel = channel;
        m_token = token;
        m_uid = uid;
        m_joinedBefore = false;
        m_waitingForToken = false;
        m_interrupted = false;
        m_lostReported = false;
        m_reconnectDelayMs = m_options.reconnectFirstDelayMs;
        m_joinAsked = Clock::now();
        log(false, "joining channel " + channel + " as " + std::to_string(uid));
        // With the link still opening, updateLink changes nothing and onOpened sends the join
        // instead.
        if (m_link == Link::Open)
            sendJoin();
        else
            updateLink();
    });
    return RtcOk;
}

// Leaving with nothing wanted is fine and raises no event. Otherwise onLeaveChannel follows even
// if the join had not succeeded yet.
int MediaRelayChannel::leave()
{
    {
        std::lock_guard<std::mutex> lock(m_wantMutex);
        if (!m_wanted)
            return RtcOk;
        m_wanted = false;
    }
    m_thread.post([this] {
        if (m_link == Link::Open)
            m_transport->sendText(mediarelay::leaveText());
        // Read before setInChannel clears it. The duration runs from the last join or rejoin, as
        // onJoined sets m_joinedAt each time.
        const bool wasIn = m_inChannel;
        setInChannel(false);
        log(false, "left channel " + m_channel);
        RtcStats stats;
        if (wasIn)
            stats.duration = unsigned(millisecondsBetween(m_joinedAt, Clock::now()) / 1000);
        raise([stats](RtcEngineEventHandler &handler) { handler.onLeaveChannel(stats); });
        m_channel.clear();
        m_token.clear();
        // A join made before this task runs has set m_wanted again, in which case the link can
        // stay open for it.
        updateLink();
    });
    return RtcOk;
}

// A renewed token does one of three things: it retries the join that was waiting for it, it is
// sent to the relay for the channel already joined, or, while the link is down or a join is
// unanswered, it is kept for the next join.
int MediaRelayChannel::renewToken(const std::string &token)
{
    if (!m_wanted)
        return RtcErrNotReady;
    m_thread.post([this, token] {
        // Checked again because leave may have been called since the task was posted.
        if (!m_wanted)
            return;
        m_token = token;
        if (m_waitingForToken) {
            m_waitingForToken = false;
            if (m_link == Link::Open)
                sendJoin();
            else
                updateLink();
        } else if (m_link == Link::Open && m_inChannel) {
            m_transport->sendText(mediarelay::renewTokenText(token));
        }
    });
    return RtcOk;
}

void MediaRelayChannel::setLastmileTest(bool on)
{
    m_thread.post([this, on] {
        m_lastmile = on;
        updateLink();
    });
}

// Gives the channel up after a final refusal: no leave is sent and no onLeaveChannel raised, but
// join is accepted again.
void MediaRelayChannel::stopWanting()
{
    {
        std::lock_guard<std::mutex> lock(m_wantMutex);
        m_wanted = false;
    }
    m_channel.clear();
    m_token.clear();
}

// Opens the link when something needs it and closes it when nothing does.
void MediaRelayChannel::updateLink()
{
    // While a new token is awaited the channel alone does not open a link, as joining with the old
    // one would be refused again. The last-mile test needs a link without any channel.
    const bool needed = (m_wanted && !m_waitingForToken) || m_lastmile;
    if (needed && m_link == Link::Closed) {
        m_link = Link::Opening;
        ++m_linkGeneration;
        // Restarted before opening so that the time spent closed does not count as silence. The
        // beat is scheduled from here and not from onOpened, so an opening that hangs is watched
        // too.
        m_silence.restart(nowMs());
        m_transport->open(m_options.url);
        scheduleBeat(m_linkGeneration, m_options.pingIntervalMs);
    } else if (!needed && m_link != Link::Closed) {
        // Set before closing, so that a closed callback arriving later finds the link Closed and
        // is not taken for a loss.
        m_link = Link::Closed;
        ++m_linkGeneration;
        m_transport->close();
        setInChannel(false);
    }
}

// An opening reported after the link was given up is ignored. The report period starts here, so
// the first bit rates do not cover the time before the link.
void MediaRelayChannel::onOpened()
{
    if (m_link != Link::Opening)
        return;
    m_link = Link::Open;
    m_unansweredSinceMs = -1;
    m_lastReport = Clock::now();
    if (m_wanted && !m_waitingForToken)
        sendJoin();
    ping();
}

void MediaRelayChannel::sendJoin()
{
    m_transport->sendText(mediarelay::joinText(m_channel, m_uid, m_token));
}

void MediaRelayChannel::onClosed(const std::string &reason)
{
    if (m_link == Link::Closed)
        return; // closed on purpose
    loseLink(reason);
}

// The link went without being asked to: the channel is interrupted and the
// link opened again after a growing pause.
void MediaRelayChannel::loseLink(const std::string &reason)
{
    const bool wasIn = m_inChannel;
    m_link = Link::Closed;
    ++m_linkGeneration;
    setInChannel(false);
    log(true, "media link lost: " + reason);
    // Events are raised for a channel that was joined. m_linkLostAt is not moved by further failed
    // attempts, so lostAfterMs counts from the first loss and not from the latest try.
    if (wasIn) {
        m_interrupted = true;
        m_linkLostAt = Clock::now();
        raise([](RtcEngineEventHandler &handler) {
            handler.onConnectionInterrupted();
            handler.onConnectionStateChanged(RtcConnectionReconnecting, RtcReasonInterrupted);
        });
    } else if (!m_interrupted) {
        m_interrupted = true;
        m_linkLostAt = Clock::now();
    }
    scheduleReconnect();
}

// One attempt is pending at a time. The pause doubles up to the limit: from 500 with a limit of
// 4000 it goes 500, 1000, 2000, 4000, 4000.
void MediaRelayChannel::scheduleReconnect()
{
    if (m_reconnectScheduled)
        return;
    m_reconnectScheduled = true;
    const int delay = m_reconnectDelayMs;
    m_reconnectDelayMs = std::min(m_options.reconnectMaxDelayMs, m_reconnectDelayMs * 2);
    m_thread.postAfter(std::chrono::milliseconds(delay), [this] {
        m_reconnectScheduled = false;
        // Tested when an attempt is due, so onConnectionLost comes with the first attempt after
        // the limit and not at the exact moment. It is raised once, until a join succeeds or is
        // asked for anew; the attempts go on.
        if (m_interrupted && !m_lostReported
            && millisecondsBetween(m_linkLostAt, Clock::now()) >= m_options.lostAfterMs) {
            m_lostReported = true;
            log(true, "media link lost for good; still trying");
            raise([](RtcEngineEventHandler &handler) { handler.onConnectionLost(); });
        }
        updateLink();
    });
}

void MediaRelayChannel::scheduleBeat(uint64_t linkGeneration, int delayMs)
{
    m_thread.postAfter(std::chrono::milliseconds(delayMs), [this, linkGeneration] { beat(linkGeneration); });
}

// Each beat schedules the next, so returning here without doing so ends the chain. The generation
// keeps a beat of an earlier link from running beside the chain of the present one.
void MediaRelayChannel::beat(uint64_t linkGeneration)
{
    if (m_link == Link::Closed || linkGeneration != m_linkGeneration)
        return;
    const int64_t now = nowMs();
    if (m_silence.silentAtBeat(now)) {
        const std::string reason
            = "nothing heard from the relay for " + std::to_string(m_silence.silentForMs(now)) + " ms";
        // The loss is handled at once, without waiting for the transport to report it. The closed
        // callback is posted, so it runs later and finds the link already Closed.
        m_transport->close();
        loseLink(reason);
        return;
    }
    if (m_link == Link::Open)
        ping();
    scheduleBeat(linkGeneration, m_silence.nextBeatInMs(now));
}

void MediaRelayChannel::ping()
{
    const int64_t now = nowMs();
    // m_unansweredSinceMs holds the time of the oldest ping without an answer, or -1. With pings
    // every 2000 ms and the first unanswered one at 0, the ping at 2000 reports nothing and the
    // one at 4000 reports grade 6, as do later ones until a pong arrives.
    if (m_unansweredSinceMs >= 0 && now - m_unansweredSinceMs >= 2LL * m_options.pingIntervalMs) {
        // No answer for two rounds: the link is as good as down.
        const bool inChannel = m_inChannel;
        const bool lastmile = m_lastmile;
        raise([inChannel, lastmile](RtcEngineEventHandler &handler) {
            if (inChannel)
                handler.onNetworkQuality(0, 6, 6);
            if (lastmile)
                handler.onLastmileQuality(6);
        });
    }
    if (m_unansweredSinceMs < 0)
        m_unansweredSinceMs = now;
    // The time sent comes back in the pong as sentMs, from which onPong gets the round trip.
    m_transport->sendText(mediarelay::pingText(now));
}

// Posted text can be handled after the link was closed; it is dropped then, so an old answer
// cannot change the state.
void MediaRelayChannel::onText(const std::string &text)
{
    if (m_link != Link::Open)
        return;
    const mediarelay::Event event = mediarelay::readEvent(text);
    switch (event.type) {
    case mediarelay::Event::Invalid:
        log(true, "unreadable message from the media relay: " + text.substr(0, 120));
        break;
    case mediarelay::Event::Joined:
        onJoined(event);
        break;
    case mediarelay::Event::JoinFailed:
        onJoinFailed(event.code);
        break;
    case mediarelay::Event::RenewFailed: {
        const int code = event.code;
        log(true, "token renewal refused by the media relay: " + std::to_string(code));
        raise([code](RtcEngineEventHandler &handler) {
            handler.onError(RtcErrRefused,
                            ("token renewal refused by the media relay: " + std::to_string(code)).c_str());
        });
        break;
    }
    case mediarelay::Event::UserJoined: {
        if (!m_inChannel)
            break;
        const uint32_t uid = event.uid;
        const int elapsed = millisecondsBetween(m_joinAsked, Clock::now());
        raise([uid, elapsed](RtcEngineEventHandler &handler) { handler.onUserJoined(uid, elapsed); });
        break;
    }
    case mediarelay::Event::UserOffline: {
        if (!m_inChannel)
            break;
        const uint32_t uid = event.uid;
        {
            // Forgotten so that the first-frame events are raised again should the same uid come
            // back.
            std::lock_guard<std::mutex> lock(m_seenMutex);
            m_seenVideo.erase(uid);
            m_seenAudio.erase(uid);
        }
        raise([uid](RtcEngineEventHandler &handler) { handler.onUserOffline(uid, RtcUserOfflineQuit); });
        break;
    }
    case mediarelay::Event::TokenWillExpire: {
        if (!m_inChannel)
            break;
        const std::string token = m_token;
        raise([token](RtcEngineEventHandler &handler) { handler.onTokenPrivilegeWillExpire(token.c_str()); });
        break;
    }
    case mediarelay::Event::TokenExpired:
        if (!m_wanted)
            break;
        log(true, "media token expired; waiting for a new one");
        // The link stays open; renewToken sends the join again over it. As m_joinedBefore stays
        // set, that join is reported as a rejoin.
        setInChannel(false);
        m_waitingForToken = true;
        raise([](RtcEngineEventHandler &handler) {
            handler.onConnectionStateChanged(RtcConnectionReconnecting, RtcReasonTokenExpired);
            handler.onRequestToken();
        });
        break;
    case mediarelay::Event::Pong:
        onPong(event);
        break;
    }
}

void MediaRelayChannel::onJoined(const mediarelay::Event &event)
{
    // Passes over an answer that arrives after leave, and a second one for a channel already
    // joined.
    if (!m_wanted || m_inChannel)
        return;
    const std::string channel = event.channel;
    const uint32_t uid = event.uid;
    // Both are read before the flags are reset below. They are independent: a link lost before the
    // first join succeeded gives recovered without rejoin, hence a Connected state followed by
    // onJoinChannelSuccess.
    const bool rejoin = m_joinedBefore;
    const bool recovered = m_interrupted;
    const int elapsed = millisecondsBetween(m_joinAsked, Clock::now());
    m_joinedBefore = true;
    m_interrupted = false;
    m_lostReported = false;
    // The pause goes back to its first length here and not when the link opens, so a relay that
    // accepts links but not joins is still tried at growing intervals.
    m_reconnectDelayMs = m_options.reconnectFirstDelayMs;
    m_joinedAt = Clock::now();
    // The uid in the relay's answer marks the frames sent. It must be set before
    // setInChannel(true), which lets sendVideo and sendAudio through on other threads.
    m_ownUid = uid;
    log(false, (rejoin ? "rejoined channel " : "joined channel ") + channel + " as " + std::to_string(uid));
    setInChannel(true);
    raise([channel, uid, rejoin, recovered, elapsed](RtcEngineEventHandler &handler) {
        if (recovered)
            handler.onConnectionStateChanged(RtcConnectionConnected, RtcReasonJoinSuccess);
        if (rejoin)
            handler.onRejoinChannelSuccess(channel.c_str(), uid, elapsed);
        else
            handler.onJoinChannelSuccess(channel.c_str(), uid, elapsed);
    });
}

// Three outcomes: an expired token waits for renewToken, a uid still in use after an earlier join
// is tried again later, and everything else ends the attempt for good. A uid in use on the very
// first join is such a final refusal.
void MediaRelayChannel::onJoinFailed(int code)
{
    if (!m_wanted)
        return;
    if (code == kRelayTokenExpired) {
        log(true, "media token expired before joining; waiting for a new one");
        m_waitingForToken = true;
        raise([](RtcEngineEventHandler &handler) { handler.onRequestToken(); });
        return;
    }
    if (code == kRelayUidInUse && m_joinedBefore) {
        // The relay has not yet let go of the link this one replaces.
        m_link = Link::Closed;
        ++m_linkGeneration;
        m_transport->close();
        scheduleReconnect();
        return;
    }
    // Put together before stopWanting, which clears m_channel.
    const std::string text = "the media relay refused to join channel " + m_channel + ": " + std::to_string(code);
    log(true, text);
    stopWanting();
    updateLink();
    // A token the relay does not know is no good to try again: the reason
    // tells the caller to join afresh with a new one.
    const int reason = code == kRelayTokenInvalid ? RtcReasonInvalidToken : RtcReasonJoinFailed;
    raise([text, reason](RtcEngineEventHandler &handler) {
        handler.onError(RtcErrRefused, text.c_str());
        handler.onConnectionStateChanged(RtcConnectionFailed, reason);
    });
}

// Each pong ends a report period: the totals now, less those at the last pong, give the rates and
// losses. Without pongs there are no statistics.
void MediaRelayChannel::onPong(const mediarelay::Event &event)
{
    const int64_t now = nowMs();
    // A time ahead of the clock would give a negative round trip; such a pong is ignored and does
    // not count as an answer.
    if (event.sentMs > now)
        return;
    m_unansweredSinceMs = -1;
    const int roundTrip = int(std::min<int64_t>(now - event.sentMs, 60000));

    const Clock::time_point reportAt = Clock::now();
    // At least 1, as it divides the rates below. Bits per millisecond equal kilobits per second:
    // 25000 bytes in 2000 ms give 25000 * 8 / 2000 = 100.
    const int elapsedMs = std::max(1, millisecondsBetween(m_lastReport, reportAt));
    // The totals are copied once because other threads go on adding to them. The same copies are
    // stored as reported below, so what is added meanwhile falls into the next period.
    const uint64_t txBytes = m_txBytes;
    const uint64_t rxBytes = m_rxBytes;
    const uint64_t offered = m_offered;
    const uint64_t unsent = m_unsent;
    const uint64_t received = m_received;
    // Held at the last reported count when the relay's is lower, so the unsigned difference below
    // cannot wrap around.
    const int64_t dropped = std::max(event.dropped, m_reportedDropped);

    RtcStats stats;
    stats.duration = m_inChannel ? unsigned(millisecondsBetween(m_joinedAt, reportAt) / 1000) : 0;
    stats.txKBitRate = unsigned((txBytes - m_reportedTxBytes) * 8 / uint64_t(elapsedMs));
    stats.rxKBitRate = unsigned((rxBytes - m_reportedRxBytes) * 8 / uint64_t(elapsedMs));
    stats.lastmileDelay = roundTrip;
    stats.txPacketLossRate = unsigned(percentOf(unsent - m_reportedUnsent, offered - m_reportedOffered));
    const uint64_t droppedNow = uint64_t(dropped - m_reportedDropped);
    // The whole is what should have arrived, dropped plus received: 5 dropped and 95 received give
    // 5 percent.
    stats.rxPacketLossRate = unsigned(percentOf(droppedNow, droppedNow + (received - m_reportedReceived)));

    m_lastReport = reportAt;
    m_reportedTxBytes = txBytes;
    m_reportedRxBytes = rxBytes;
    m_reportedOffered = offered;
    m_reportedUnsent = unsent;
    m_reportedReceived = received;
    m_reportedDropped = dropped;

    const int tx = quality(roundTrip, int(stats.txPacketLossRate));
    const int rx = quality(roundTrip, int(stats.rxPacketLossRate));
    const bool inChannel = m_inChannel;
    const bool lastmile = m_lastmile;
    raise([stats, tx, rx, inChannel, lastmile](RtcEngineEventHandler &handler) {
        if (inChannel) {
            handler.onRtcStats(stats);
            handler.onNetworkQuality(0, tx, rx);
        }
        if (lastmile)
            handler.onLastmileQuality(std::max(tx, rx));
    });
}

// Reports changes and not repeats, so callers may call it without checking first. Going out also
// clears the uids seen, so after a rejoin the first-frame events are raised again for everyone.
void MediaRelayChannel::setInChannel(bool in)
{
    if (m_inChannel == in)
        return;
    m_inChannel = in;
    if (!in) {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        m_seenVideo.clear();
        m_seenAudio.clear();
    }
    if (m_callbacks.membership)
        m_callbacks.membership(in);
}

bool MediaRelayChannel::send(std::vector<uint8_t> message)
{
    // Taken before the move, which gives the buffer away.
    const size_t size = message.size();
    ++m_offered;
    // A message the transport does not take is dropped, not tried again; offered and unsent
    // together give the sending loss in onPong.
    if (!m_transport->sendBinary(std::move(message))) {
        ++m_unsent;
        return false;
    }
    m_txBytes += size;
    return true;
}

void MediaRelayChannel::sendVideo(int width, int height, const uint8_t *y, int yStride, const uint8_t *u, int uStride,
                                  const uint8_t *v, int vStride, int64_t captureMs)
{
    // A stride shorter than its row would mix rows and could read past the plane, so the picture
    // is dropped.
    if (!m_inChannel || !mediarelay::isSendableVideoSize(width, height) || !y || !u || !v || yStride < width
        || uStride < width / 2 || vStride < width / 2)
        return;
    const size_t lumaBytes = size_t(width) * height;
    const size_t chromaBytes = lumaBytes / 4;
    // The planes follow the header without padding: 640 by 480 takes 307200 bytes of luma and
    // twice 76800 of chroma, 460800 in all.
    std::vector<uint8_t> message(mediarelay::kHeaderBytes + lumaBytes + 2 * chromaBytes);
    mediarelay::writeHeader({m_ownUid, uint16_t(width), uint16_t(height), uint64_t(std::max<int64_t>(0, captureMs))},
                            message.data());
    uint8_t *out = message.data() + mediarelay::kHeaderBytes;
    // Copies row by row to leave out the padding a stride may add. The lambda moves out along, so
    // the three calls must stay in the order Y, U, V.
    const auto copyPlane = [&out](const uint8_t *plane, int stride, int rowBytes, int rows) {
        for (int row = 0; row < rows; ++row, out += rowBytes)
            std::memcpy(out, plane + size_t(row) * size_t(stride), size_t(rowBytes));
    };
    copyPlane(y, yStride, width, height);
    copyPlane(u, uStride, width / 2, height / 2);
    copyPlane(v, vStride, width / 2, height / 2);
    send(std::move(message));
}

void MediaRelayChannel::sendAudio(const int16_t *samples, size_t count, int64_t captureMs)
{
    // Exactly one block is accepted; other counts are dropped, neither split nor padded.
    if (!m_inChannel || !samples || count * sizeof(int16_t) != mediarelay::kAudioBytes)
        return;
    std::vector<uint8_t> message(mediarelay::kHeaderBytes + mediarelay::kAudioBytes);
    // Width and height are 0 for sound. A negative time becomes 0, since the header field is
    // unsigned and would turn it into a huge one.
    mediarelay::writeHeader({m_ownUid, 0, 0, uint64_t(std::max<int64_t>(0, captureMs))}, message.data());
    // Little-endian on the wire, as the samples are in memory here.
    uint8_t *out = message.data() + mediarelay::kHeaderBytes;
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(uint16_t(samples[i]));
        out[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    send(std::move(message));
}

void MediaRelayChannel::onBinary(const uint8_t *data, size_t size)
{
    if (!m_inChannel)
        return;
    const mediarelay::Frame frame = mediarelay::readFrame(data, size);
    if (frame.kind == mediarelay::Frame::Invalid) {
        // Logs the first refused frame and then every hundredth, so a stream of bad frames does
        // not flood the log.
        if (m_refused++ % 100 == 0)
            log(true, "media frame refused: " + std::to_string(size) + " bytes");
        return;
    }
    m_rxBytes += size;
    ++m_received;
    const uint32_t uid = frame.header.uid;
    const bool video = frame.kind == mediarelay::Frame::Video;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        // insert tells whether the uid is new. Pictures and sound are tracked apart, so each
        // raises its own first-frame event.
        first = (video ? m_seenVideo : m_seenAudio).insert(uid).second;
    }
    if (video) {
        const int width = frame.header.width;
        const int height = frame.header.height;
        if (first) {
            const int elapsed = millisecondsBetween(m_joinAsked, Clock::now());
            raise([uid, width, height, elapsed](RtcEngineEventHandler &handler) {
                handler.onFirstRemoteVideoDecoded(uid, width, height, elapsed);
                handler.onFirstRemoteVideoFrame(uid, width, height, elapsed);
            });
        }
        if (m_callbacks.video)
            m_callbacks.video(uid, width, height, frame.payload, int64_t(frame.header.captureMs));
        return;
    }
    if (first) {
        const int elapsed = millisecondsBetween(m_joinAsked, Clock::now());
        raise([uid, elapsed](RtcEngineEventHandler &handler) { handler.onFirstRemoteAudioFrame(uid, elapsed); });
    }
    int16_t samples[mediarelay::kAudioBytes / 2];
    // Puts the low byte first, the reverse of sendAudio: the bytes FE FF make 0xFFFE, which is -2
    // as a signed sample.
    for (size_t i = 0; i < mediarelay::kAudioBytes / 2; ++i)
        samples[i] = int16_t(uint16_t(frame.payload[2 * i] | (frame.payload[2 * i + 1] << 8)));
    if (m_callbacks.audio)
        m_callbacks.audio(uid, samples, mediarelay::kAudioBytes / 2);
}
