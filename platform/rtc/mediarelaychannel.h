#pragma once

#include "linksilence.h"
#include "mediarelayprotocol.h"
#include "rtceventhandler.h"
#include "rtcmediatransport.h"
#include "rtctaskthread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// The engine's side of a channel at the media relay: joining and leaving,
// the token, the link's loss and return, the ping that measures the round
// trip and keeps the relay's silence in check, and the statistics and
// qualities drawn from it. Its state lives on a thread of its own; frames go
// out on the caller's thread and come in on the link's.
class MediaRelayChannel
{
public:
    struct Options
    {
        std::string url;
        RtcMediaTransportFactory transportFactory;
        // The link's beat: a ping goes out on each.
        int pingIntervalMs = 2000;
        // A link (or an opening one) on which nothing at all was heard from
        // the relay this long is lost, as if it had closed: a hung relay, or
        // a path that drops every packet, keeps a socket open for minutes.
        int silenceLimitMs = 6000;
        int reconnectFirstDelayMs = 500;
        int reconnectMaxDelayMs = 8000;
        // Without a link this long, the connection counts as lost.
        int lostAfterMs = 10000;
    };

    struct Callbacks
    {
        // Raises an event on the engine's event thread.
        std::function<void(std::function<void(RtcEngineEventHandler &)>)> raise;
        // A picture of a member (tight I420 planes), on the link's thread.
        std::function<void(uint32_t uid, int width, int height, const uint8_t *i420, int64_t captureMs)> video;
        // One block of a member's sound, on the link's thread.
        std::function<void(uint32_t uid, const int16_t *samples, size_t count)> audio;
        // In the channel or not any more: the engine starts or stops sending
        // and hearing. On the channel's thread.
        std::function<void(bool inChannel)> membership;
        std::function<void(bool isWarning, const std::string &text)> log;
    };

    // Link qualities: 1 excellent ... 5 very bad, 6 down.
    static int quality(int roundTripMs, int lossPercent);

    MediaRelayChannel(Options options, Callbacks callbacks);
    ~MediaRelayChannel();

    // Answers at once; the outcome comes as events. Refused while another
    // channel is joined or being joined; the same one again changes nothing.
    int join(const std::string &token, const std::string &channel, uint32_t uid);
    // Nothing to do when no channel is joined.
    int leave();
    // The token of the joined channel; the channel is joined again with it
    // when the old one had expired.
    int renewToken(const std::string &token);
    // Reports the last-mile quality after each round trip while on.
    void setLastmileTest(bool on);

    // Sends a picture (planes with their strides) or one block of sound while
    // in the channel; counted as lost when the link's queue is full.
    void sendVideo(int width, int height, const uint8_t *y, int yStride, const uint8_t *u, int uStride,
                   const uint8_t *v, int vStride, int64_t captureMs);
    void sendAudio(const int16_t *samples, size_t count, int64_t captureMs);

    bool isInChannel() const { return m_inChannel; }

    // Closes the link; no callback comes after it returns.
    void shutdown();
    // Returns once the channel's thread has done what is due (for tests).
    void waitIdle() { m_thread.waitIdle(); }

private:
    enum class Link { Closed, Opening, Open };
    using Clock = std::chrono::steady_clock;

    int64_t nowMs() const;
    void raise(std::function<void(RtcEngineEventHandler &)> event);
    void log(bool isWarning, const std::string &text);

    // Channel thread.
    void updateLink();
    void onOpened();
    void onClosed(const std::string &reason);
    void loseLink(const std::string &reason);
    void onText(const std::string &text);
    void onJoined(const mediarelay::Event &event);
    void onJoinFailed(int code);
    void onPong(const mediarelay::Event &event);
    void sendJoin();
    void setInChannel(bool in);
    void scheduleReconnect();
    void scheduleBeat(uint64_t linkGeneration, int delayMs);
    void beat(uint64_t linkGeneration);
    void ping();
    void stopWanting();

    // Link thread.
    void onBinary(const uint8_t *data, size_t size);
    bool send(std::vector<uint8_t> message);

    const Options m_options;
    const Callbacks m_callbacks;
    const Clock::time_point m_start = Clock::now();

    // Set by the callers of join and leave; the channel thread follows.
    std::mutex m_wantMutex; // held to change these three
    std::atomic<bool> m_wanted {false};
    std::string m_wantedChannel;
    uint32_t m_wantedUid = 0;
    std::atomic<bool> m_inChannel {false};
    std::atomic<uint32_t> m_ownUid {0};

    // Channel thread only.
    Link m_link = Link::Closed;
    uint64_t m_linkGeneration = 0; // a stale timer finds a newer link
    std::string m_channel;
    std::string m_token;
    uint32_t m_uid = 0;
    bool m_joinedBefore = false; // a join of this channel succeeded: the next is a rejoin
    bool m_waitingForToken = false;
    bool m_lastmile = false;
    bool m_interrupted = false;
    bool m_lostReported = false;
    Clock::time_point m_joinAsked;
    Clock::time_point m_joinedAt;
    Clock::time_point m_linkLostAt;
    int m_reconnectDelayMs = 0;
    bool m_reconnectScheduled = false;
    int64_t m_unansweredSinceMs = -1; // the oldest ping still without an answer
    LinkSilence m_silence; // heard on the link's thread
    // Figures at the last report.
    Clock::time_point m_lastReport;
    uint64_t m_reportedTxBytes = 0;
    uint64_t m_reportedRxBytes = 0;
    uint64_t m_reportedOffered = 0;
    uint64_t m_reportedUnsent = 0;
    uint64_t m_reportedReceived = 0;
    int64_t m_reportedDropped = 0;

    // Counted on the sending and link threads.
    std::atomic<uint64_t> m_txBytes {0};
    std::atomic<uint64_t> m_rxBytes {0};
    std::atomic<uint64_t> m_offered {0};
    std::atomic<uint64_t> m_unsent {0};
    std::atomic<uint64_t> m_received {0};
    std::atomic<uint64_t> m_refused {0};

    std::mutex m_seenMutex; // members whose first picture and sound were reported
    std::set<uint32_t> m_seenVideo;
    std::set<uint32_t> m_seenAudio;

    RtcTaskThread m_thread;
    std::unique_ptr<RtcMediaTransport> m_transport; // last: its callbacks end first
};
