/*
 * Tests the media relay channel alone, with a fake transport in place of the socket and an Engine
 * that writes each callback down as a line of text. The fixture plays the relay: it calls the
 * transport's opened and closed callbacks, feeds in JSON ops and binary frames, and reads back
 * what the channel sent from a shared link state. Joining has a fixed order that the tests depend
 * on: join(), wait for the opening, opened(), wait for the join text, then relay "joined". The
 * checks then compare event lines, membership changes, sent texts and frame bytes, so the order of
 * events counts as much as their content.
 */
#include "fakemediatransport.h"
#include "mediarelaychannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// What reached the engine's side, kept in order of arrival within each list. Membership, videos
// and audios come through the channel's own callbacks rather than the event handler, so their
// order relative to events is not recorded.
struct Heard
{
    std::vector<std::string> events;
    std::vector<bool> membership;
    struct Video
    {
        uint32_t uid;
        int width;
        int height;
        std::vector<uint8_t> bytes;
    };
    std::vector<Video> videos;
    std::vector<std::pair<uint32_t, std::vector<int16_t>>> audios;
};

// The engine's side as the channel sees it: events, frames and membership.
class Engine : public RtcEngineEventHandler
{
public:
    // Everything goes through Collected, because the channel may report from its own thread while
    // the test reads or waits.
    Collected<Heard> heard;

    void onJoinChannelSuccess(const char *channel, uint32_t uid, int) override
    {
        event("joined " + std::string(channel) + " " + std::to_string(uid));
    }
    void onRejoinChannelSuccess(const char *channel, uint32_t uid, int) override
    {
        event("rejoined " + std::string(channel) + " " + std::to_string(uid));
    }
    void onLeaveChannel(const RtcStats &) override { event("left"); }
    void onUserJoined(uint32_t uid, int) override { event("userJoined " + std::to_string(uid)); }
    void onUserOffline(uint32_t uid, int reason) override
    {
        event("userOffline " + std::to_string(uid) + " " + std::to_string(reason));
    }
    void onLastmileQuality(int quality) override { event("lastmile " + std::to_string(quality)); }
    void onNetworkQuality(uint32_t uid, int tx, int rx) override
    {
        event("quality " + std::to_string(uid) + " " + std::to_string(tx) + " " + std::to_string(rx));
    }
    void onRtcStats(const RtcStats &s) override
    {
        // Loss is written as an exact number, but the bit rates only as above zero or not, because
        // they depend on how long the test took to run.
        event("stats loss " + std::to_string(s.txPacketLossRate) + " " + std::to_string(s.rxPacketLossRate)
              + (s.txKBitRate > 0 ? " sent" : "") + (s.rxKBitRate > 0 ? " received" : ""));
    }
    void onRequestToken() override { event("requestToken"); }
    void onTokenPrivilegeWillExpire(const char *token) override { event("willExpire " + std::string(token)); }
    void onError(int code, const char *) override { event("error " + std::to_string(code)); }
    void onConnectionInterrupted() override { event("interrupted"); }
    void onConnectionLost() override { event("lost"); }
    void onConnectionStateChanged(int state, int reason) override
    {
        event("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void onFirstRemoteVideoFrame(uint32_t uid, int width, int height, int) override
    {
        event("firstVideo " + std::to_string(uid) + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void onFirstRemoteAudioFrame(uint32_t uid, int) override { event("firstAudio " + std::to_string(uid)); }

    std::vector<std::string> events() { return heard.value().events; }
    // Searches the whole history, so a line that came before the call counts too. To wait for a
    // second occurrence of the same line, this is not enough.
    bool waitFor(const std::string &text)
    {
        return heard.waitUntil(
            [&](const Heard &h) { return std::find(h.events.begin(), h.events.end(), text) != h.events.end(); });
    }
    void event(const std::string &text)
    {
        heard.update([&](Heard &h) { h.events.push_back(text); });
    }
};

struct ChannelFixture : testing::Test
{
    Engine engine;
    // Shared with the fake transport, so openings, closes, texts and frames can still be read
    // whatever becomes of the transport, and they add up across reconnects.
    std::shared_ptr<Collected<FakeMediaTransport::State>> link
        = std::make_shared<Collected<FakeMediaTransport::State>>();
    // Not owned: the channel owns the transport, and the pointer is good only as long as the
    // channel keeps it.
    FakeMediaTransport *transport = nullptr;
    // Declared last so that it is destroyed first: its callbacks use engine, link and transport,
    // which must still exist while it shuts down.
    std::unique_ptr<MediaRelayChannel> channel;

    void SetUp() override { make(); }

    // SetUp makes a channel with default options; a test that needs others calls this again before
    // joining. The replacement reports into the same link and engine, so calling it after a join
    // would mix the counts of both channels.
    void make(MediaRelayChannel::Options options = {})
    {
        options.url = "ws://127.0.0.1:1/media";
        // The value 2000 is read as "not set by the test", so a test asking for exactly 2000 would
        // also get the long interval. With a single ping, statistics come at a known moment and no
        // extra events disturb the exact comparisons.
        if (options.pingIntervalMs == 2000)
            options.pingIntervalMs = 600000; // one ping as the link opens, unless a test wants more
        // The test that relays a frame before any join uses transport straight away, so this has
        // to have run by the time make() is done.
        options.transportFactory = [this](RtcMediaTransport::Callbacks callbacks) {
            auto made = std::make_unique<FakeMediaTransport>(std::move(callbacks), link);
            transport = made.get();
            return made;
        };
        MediaRelayChannel::Callbacks callbacks;
        callbacks.raise = [this](std::function<void(RtcEngineEventHandler &)> event) {
            event(engine);
        };
        callbacks.video = [this](uint32_t uid, int width, int height, const uint8_t *i420, int64_t) {
            // I420 has a full-size luma plane and two quarter-size chroma planes: 4x2 gives 4 * 2
            // * 3 / 2 = 12 bytes. The bytes are copied here, so the record does not depend on the
            // caller's buffer.
            const size_t size = size_t(width) * size_t(height) * 3 / 2;
            engine.heard.update([&](Heard &h) {
                h.videos.push_back({uid, width, height, std::vector<uint8_t>(i420, i420 + size)});
            });
        };
        callbacks.audio = [this](uint32_t uid, const int16_t *samples, size_t count) {
            engine.heard.update(
                [&](Heard &h) { h.audios.emplace_back(uid, std::vector<int16_t>(samples, samples + count)); });
        };
        callbacks.membership = [this](bool in) {
            engine.heard.update([&](Heard &h) { h.membership.push_back(in); });
        };
        channel = std::make_unique<MediaRelayChannel>(options, callbacks);
    }

    size_t opens() { return link->value().opened.size(); }
    std::vector<std::string> texts() { return link->value().texts; }
    bool waitOpens(size_t count)
    {
        // At least count, not exactly: with short reconnect delays another opening may come before
        // the test looks.
        return link->waitUntil([&](const FakeMediaTransport::State &s) { return s.opened.size() >= count; });
    }
    // The index-th text sent with this op, waited for.
    Json::Value sent(const std::string &op, size_t index = 0)
    {
        std::string found;
        link->waitUntil([&](const FakeMediaTransport::State &s) {
            // Starts again at zero on each check, because the whole list is scanned anew. The
            // counter moves only on texts with the right op, so index 1 of "join" is the second
            // join whatever was sent in between.
            size_t seen = 0;
            for (const std::string &text : s.texts)
                if (opOf(text) == op && seen++ == index) {
                    found = text;
                    return true;
                }
            return false;
        });
        return jsonOf(found);
    }
    size_t sentCount(const std::string &op)
    {
        // Lets the channel finish its pending work first; otherwise a text still on its way would
        // be missed and a count of 0 or 1 would prove nothing.
        channel->waitIdle();
        const std::vector<std::string> all = texts();
        return size_t(std::count_if(all.begin(), all.end(), [&](const std::string &t) { return opOf(t) == op; }));
    }
    void relay(const std::string &text)
    {
        // Hands the text over as if the relay had sent it, then waits, so callers can check events
        // and membership on the next line.
        transport->relay(text);
        channel->waitIdle();
    }
    // Joins R1 as 7 with token "tok" through the fake relay.
    void join()
    {
        // Both counts are taken beforehand so that the waits below are for this join's own opening
        // and text, not for earlier ones. A failed ASSERT here ends only this helper; the calling
        // test goes on.
        const size_t opened = opens();
        const size_t joins = sentCount("join");
        ASSERT_EQ(channel->join("tok", "R1", 7), RtcOk);
        ASSERT_TRUE(waitOpens(opened + 1));
        transport->callbacks.opened();
        ASSERT_EQ(sent("join", joins)["token"].asString(), "tok");
        relay(R"({"op":"joined","channel":"R1","uid":7})");
        ASSERT_TRUE(channel->isInChannel());
    }
};

} // namespace

TEST_F(ChannelFixture, JoinOpensTheLinkThenAsksTheRelay)
{
    ASSERT_EQ(channel->join("tok", "R1", 7), RtcOk);
    ASSERT_TRUE(waitOpens(1));
    EXPECT_EQ(link->value().opened.front(), "ws://127.0.0.1:1/media");
    channel->waitIdle();
    EXPECT_TRUE(texts().empty()); // nothing before the link is up
    // While a join is under way another channel or another uid is refused, but repeating the same
    // one is accepted and sends nothing more: the count of join texts at the end is still 1.
    EXPECT_EQ(channel->join("tok", "R2", 7), RtcErrRefused);
    EXPECT_EQ(channel->join("tok", "R1", 8), RtcErrRefused);
    EXPECT_EQ(channel->join("tok", "R1", 7), RtcOk); // asked again: nothing new

    transport->callbacks.opened();
    const Json::Value join = sent("join");
    EXPECT_EQ(join["channel"].asString(), "R1");
    EXPECT_EQ(join["uid"].asUInt(), 7u);
    EXPECT_EQ(join["token"].asString(), "tok");
    // An open link and a sent join are not membership; only the relay's "joined" makes it so.
    EXPECT_FALSE(channel->isInChannel());

    relay(R"({"op":"joined","channel":"R1","uid":7})");
    EXPECT_TRUE(channel->isInChannel());
    EXPECT_EQ(channel->join("tok", "R1", 7), RtcOk);
    EXPECT_EQ(sentCount("join"), 1u);
    EXPECT_EQ(engine.events(), (std::vector<std::string> {"joined R1 7"}));
    EXPECT_EQ(engine.heard.value().membership, (std::vector<bool> {true}));
}

namespace {

// One text from the relay to a joined channel, and what must come of it. An empty events list
// means the text is ignored.
struct RelayCase
{
    const char *what;
    std::string text;
    std::vector<std::string> events;
    bool stillIn;
};

class RelayMessages : public ChannelFixture, public testing::WithParamInterface<RelayCase>
{
};

} // namespace

TEST_P(RelayMessages, BecomeTheEngineEvents)
{
    const RelayCase c = GetParam();
    join();
    // join() has already left "joined R1 7" in the list, so only the lines after this point belong
    // to the case.
    const size_t before = engine.events().size();
    relay(c.text);
    const std::vector<std::string> all = engine.events();
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.events) << c.what;
    EXPECT_EQ(channel->isInChannel(), c.stillIn) << c.what;
}

// The token in "willExpire tok" is not in the relay's text: the channel fills in the one it holds.
// Of these texts only tokenExpired ends membership; a refused renewal is an error, yet the channel
// stays in. A second "joined" raises nothing, even with another uid.
INSTANTIATE_TEST_SUITE_P(
    Relay, RelayMessages,
    testing::Values(RelayCase {"member joined", R"({"op":"userJoined","uid":9})", {"userJoined 9"}, true},
                    RelayCase {"member left", R"({"op":"userOffline","uid":9})", {"userOffline 9 0"}, true},
                    RelayCase {"token expires soon", R"({"op":"tokenWillExpire"})", {"willExpire tok"}, true},
                    RelayCase {"token expired", R"({"op":"tokenExpired"})", {"state 4 9", "requestToken"}, false},
                    RelayCase {"renewal refused", R"({"op":"renewFailed","code":101})", {"error -5"}, true},
                    RelayCase {"member with uid 0", R"({"op":"userJoined","uid":0})", {}, true},
                    RelayCase {"unknown op", R"({"op":"hello"})", {}, true},
                    RelayCase {"not JSON", "userJoined 9", {}, true},
                    RelayCase {"a second joined", R"({"op":"joined","channel":"R1","uid":8})", {}, true}));

// After expiry the renewed token goes out as a fresh join on the link that is still open: the test
// never calls opened() again. The answer is then reported as rejoined, not joined.
TEST_F(ChannelFixture, ExpiredTokenRenewedJoinsAgain)
{
    join();
    relay(R"({"op":"tokenExpired"})");
    EXPECT_EQ(engine.heard.value().membership, (std::vector<bool> {true, false}));
    ASSERT_EQ(channel->renewToken("tok2"), RtcOk);
    EXPECT_EQ(sent("join", 1)["token"].asString(), "tok2");
    relay(R"({"op":"joined","channel":"R1","uid":7})");
    EXPECT_TRUE(engine.waitFor("rejoined R1 7"));
    EXPECT_EQ(engine.heard.value().membership, (std::vector<bool> {true, false, true}));
}

// With no join asked for there is nothing to renew. While joined, the token goes out as its own op
// instead of a second join, and the channel holds the new one at once: the later warning names
// tok2 though the relay never confirmed it.
TEST_F(ChannelFixture, RenewalWhileJoinedGoesToTheRelay)
{
    EXPECT_EQ(channel->renewToken("early"), RtcErrNotReady);
    join();
    ASSERT_EQ(channel->renewToken("tok2"), RtcOk);
    EXPECT_EQ(sent("renewToken")["token"].asString(), "tok2");
    relay(R"({"op":"tokenWillExpire"})");
    EXPECT_TRUE(engine.waitFor("willExpire tok2"));
    EXPECT_EQ(sentCount("join"), 1u);
}

namespace {

struct RefusalCase
{
    const char *what;
    int code;
    std::string failedState; // the connection state event that follows the error
};

// googletest calls this to print the parameter; without it the struct would be shown as raw bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.what;
}

class RefusedJoins : public ChannelFixture, public testing::WithParamInterface<RefusalCase>
{
};

} // namespace

TEST_P(RefusedJoins, AreAnErrorAndFreeTheChannel)
{
    const RefusalCase c = GetParam();
    ASSERT_EQ(channel->join("bad", "R1", 7), RtcOk);
    ASSERT_TRUE(waitOpens(1));
    transport->callbacks.opened();
    // Called only for its wait: the refusal must answer a join that has really been sent.
    sent("join");
    relay(R"({"op":"joinFailed","code":)" + std::to_string(c.code) + "}");
    EXPECT_EQ(engine.events(), (std::vector<std::string> {"error -5", c.failedState})) << c.what;
    EXPECT_EQ(link->value().closes, 1);
    // Membership was never gained, so no loss of it may be reported either.
    EXPECT_TRUE(engine.heard.value().membership.empty());
    // Were the refused attempt still pending, this call could not show that the channel is free:
    // the repeat differs from it only in the token.
    EXPECT_EQ(channel->join("tok", "R1", 7), RtcOk); // free to try again
}

INSTANTIATE_TEST_SUITE_P(Relay, RefusedJoins,
                         testing::Values(RefusalCase {"unknown token", 101, "state 5 8"},
                                         RefusalCase {"bad request", 107, "state 5 4"}));

// Code 102 is handled apart from the refusals above: no error and no state event, only a request
// for a token. The wish to join is kept, so renewToken alone sends the second join, over the same
// link.
TEST_F(ChannelFixture, TokenExpiredBeforeJoiningAsksForAnother)
{
    ASSERT_EQ(channel->join("old", "R1", 7), RtcOk);
    ASSERT_TRUE(waitOpens(1));
    transport->callbacks.opened();
    sent("join");
    relay(R"({"op":"joinFailed","code":102})");
    EXPECT_EQ(engine.events(), (std::vector<std::string> {"requestToken"}));
    ASSERT_EQ(channel->renewToken("new"), RtcOk);
    EXPECT_EQ(sent("join", 1)["token"].asString(), "new");
}

TEST_F(ChannelFixture, LostLinkComesBackAndRejoins)
{
    MediaRelayChannel::Options options;
    options.reconnectFirstDelayMs = 20;
    make(options);
    join();
    transport->callbacks.closed("gone");
    EXPECT_TRUE(engine.waitFor("state 4 2"));
    EXPECT_FALSE(channel->isInChannel());
    // The channel opens the link again on its own after the delay; opened() may only be called
    // once that second opening is there. The join that follows reuses the token of the first one.
    ASSERT_TRUE(waitOpens(2));
    transport->callbacks.opened();
    EXPECT_EQ(sent("join", 1)["token"].asString(), "tok");
    relay(R"({"op":"joined","channel":"R1","uid":7})");
    // The exact list fixes the order: the interruption comes before its state change, and the
    // connected state before the rejoin.
    EXPECT_EQ(engine.events(),
              (std::vector<std::string> {"joined R1 7", "interrupted", "state 4 2", "state 3 1", "rejoined R1 7"}));
    EXPECT_EQ(engine.heard.value().membership, (std::vector<bool> {true, false, true}));
}

TEST_F(ChannelFixture, RelayOutOfReachForLongIsReportedLostOnce)
{
    MediaRelayChannel::Options options;
    options.reconnectFirstDelayMs = 10;
    options.reconnectMaxDelayMs = 20;
    options.lostAfterMs = 60;
    make(options);
    join();
    // Every attempt fails at once, until well past the limit.
    size_t attempts = 1;
    transport->callbacks.closed("gone");
    // Reaching the 12th opening takes 11 pauses, 10 ms and then ten of 20 ms, so at least 210 ms
    // pass against a limit of 60. Being lost does not stop the attempts; it is only reported, and
    // once.
    while (attempts < 12) {
        ASSERT_TRUE(waitOpens(attempts + 1));
        ++attempts;
        transport->callbacks.closed("refused");
    }
    channel->waitIdle();
    const std::vector<std::string> events = engine.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "lost"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "interrupted"), 1);
}

TEST_F(ChannelFixture, RelayThatRefusesEveryTimeIsTriedOnAGrowingPause)
{
    MediaRelayChannel::Options options;
    options.reconnectFirstDelayMs = 20;
    options.reconnectMaxDelayMs = 160;
    make(options);
    join();
    // Each pause starts when the attempt before it failed, which is after the
    // test saw it open: the gaps seen here are never shorter than the pauses.
    const std::vector<int> pausesMs {20, 40, 80, 160, 160, 160};
    using Clock = std::chrono::steady_clock;
    Clock::time_point failedAt = Clock::now();
    transport->callbacks.closed("gone");
    for (size_t attempt = 0; attempt < pausesMs.size(); ++attempt) {
        ASSERT_TRUE(waitOpens(attempt + 2));
        // Only a lower bound is checked, since a busy machine can make any gap longer.
        const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - failedAt).count();
        EXPECT_GE(gapMs, pausesMs[attempt]) << "attempt " << attempt + 1;
        // Taken before closed(), which starts the next pause. Taken after it, part of the pause
        // could already be over and the gap would seem too short.
        failedAt = Clock::now();
        transport->callbacks.closed("refused");
    }
}

TEST_F(ChannelFixture, LeavingTellsTheRelayAndClosesTheLink)
{
    // Leaving without a channel succeeds but raises no "left"; the same holds for the second leave
    // below, which sends nothing either.
    EXPECT_EQ(channel->leave(), RtcOk); // nothing to leave
    channel->waitIdle();
    EXPECT_TRUE(engine.events().empty());
    join();
    ASSERT_EQ(channel->leave(), RtcOk);
    channel->waitIdle();
    EXPECT_EQ(sentCount("leave"), 1u);
    EXPECT_EQ(engine.events().back(), "left");
    EXPECT_EQ(link->value().closes, 1);
    EXPECT_FALSE(channel->isInChannel());
    EXPECT_EQ(channel->leave(), RtcOk);
    EXPECT_EQ(sentCount("leave"), 1u);
}

TEST(ChannelQuality, FromRoundTripAndLoss)
{
    struct Case
    {
        int roundTripMs;
        int lossPercent;
        int quality;
    };
    // The worse of the two values decides. The pairs sit on the edges: 100 ms with 1 % is still 1
    // and 101 ms is 2; 150 ms is 2 with 3 % loss but 3 with 4 %; 10 ms with 31 % is 6 on loss
    // alone.
    const Case cases[] = {{5, 0, 1},   {100, 1, 1},  {101, 0, 2}, {150, 3, 2},   {150, 4, 3},  {400, 8, 3},
                          {401, 0, 4}, {800, 15, 4}, {801, 0, 5}, {2000, 30, 5}, {2001, 0, 6}, {10, 31, 6}};
    for (const Case &c : cases)
        EXPECT_EQ(MediaRelayChannel::quality(c.roundTripMs, c.lossPercent), c.quality)
            << c.roundTripMs << " ms, " << c.lossPercent << " %";
}

TEST_F(ChannelFixture, PongGivesStatisticsAndTheQualityOfBothWays)
{
    join();
    // The pong has to carry back the ping's own t, from which the round trip is worked out.
    const int64_t sentAt = sent("ping")["t"].asInt64();
    // Four pictures go out, four find the link's queue full.
    std::vector<uint8_t> plane(64 * 64, 1);
    for (int i = 0; i < 8; ++i) {
        // Pictures 0 to 3 find room and 4 to 7 a full queue. The flag is set before each send,
        // because sendVideo meets it during the call.
        link->update([&](FakeMediaTransport::State &s) { s.full = i >= 4; });
        channel->sendVideo(64, 64, plane.data(), 64, plane.data(), 32, plane.data(), 32, i);
    }
    // Three arrive, one more was dropped by the relay.
    for (int i = 0; i < 3; ++i)
        transport->relayFrame(relayVideo(9, 64, 64));
    relay(R"({"op":"pong","t":)" + std::to_string(sentAt) + R"(,"dropped":1})");
    const std::vector<std::string> events = engine.events();
    ASSERT_GE(events.size(), 2u);
    // Sending: 4 of 8 pictures were not taken, 50 %. Receiving: 3 arrived and the relay dropped 1,
    // so 1 of 4 is missing, 25 %.
    EXPECT_EQ(events[events.size() - 2], "stats loss 50 25 sent received");
    // Uid 0 stands for the own side. With a short round trip loss decides: 50 % is over 30 and
    // gives 6, 25 % lies between 15 and 30 and gives 5.
    EXPECT_EQ(events.back(), "quality 0 6 5");
}

TEST_F(ChannelFixture, UnansweredPingsReportTheLinkDown)
{
    MediaRelayChannel::Options options;
    options.pingIntervalMs = 20;
    make(options);
    join();
    // No pong is ever relayed here, so both directions get the worst value without any measured
    // round trip.
    EXPECT_TRUE(engine.waitFor("quality 0 6 6"));
}

TEST_F(ChannelFixture, RelaySilentPastTheLimitCostsTheLink)
{
    MediaRelayChannel::Options options;
    options.pingIntervalMs = 20;
    // Three beats of 20 ms: the frames below count as a sign of life, and once they stop the limit
    // runs out.
    options.silenceLimitMs = 60;
    options.reconnectFirstDelayMs = 10;
    make(options);
    join();
    // Heard from the test's thread while the channel's beats judge it.
    for (int i = 0; i < 5; ++i)
        transport->relayFrame(relayVideo(9, 4, 2));
    EXPECT_TRUE(engine.waitFor("interrupted"));
    // The new link's opening goes unanswered as well: given up and tried again.
    ASSERT_TRUE(waitOpens(3));
    EXPECT_GE(link->value().closes, 2);
    EXPECT_FALSE(channel->isInChannel());
}

// The test opens a link and pings without a join. Its pong gives one lastmile line and neither
// statistics nor network quality, and switching the test off closes the link, as no channel needs
// it.
TEST_F(ChannelFixture, LastmileTestNeedsNoChannel)
{
    channel->setLastmileTest(true);
    ASSERT_TRUE(waitOpens(1));
    transport->callbacks.opened();
    const int64_t sentAt = sent("ping")["t"].asInt64();
    relay(R"({"op":"pong","t":)" + std::to_string(sentAt) + R"(,"dropped":0})");
    EXPECT_EQ(engine.events(), (std::vector<std::string> {"lastmile 1"}));
    EXPECT_EQ(sentCount("join"), 0u);
    channel->setLastmileTest(false);
    channel->waitIdle();
    EXPECT_EQ(link->value().closes, 1);
}

TEST_F(ChannelFixture, PicturesGoOutTightUnderTheOwnUid)
{
    // The strides are wider than the rows: 8 for 6 luma bytes and 6 for 3 chroma bytes. The values
    // run 0 to 33, 100 to 111 and 200 to 211, so a wrong byte shows which plane and position it
    // came from.
    std::vector<uint8_t> y(8 * 4 + 2, 0), u(6 * 2, 0), v(6 * 2, 0);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = uint8_t(i);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = uint8_t(100 + i);
        v[i] = uint8_t(200 + i);
    }
    channel->sendVideo(6, 4, y.data(), 8, u.data(), 6, v.data(), 6, 5);
    channel->sendAudio(std::vector<int16_t>(320, 3).data(), 320, 5);
    EXPECT_TRUE(link->value().binaries.empty()); // not in a channel yet

    join();
    channel->sendVideo(6, 4, y.data(), 8, u.data(), 6, v.data(), 6, 5);
    channel->sendVideo(5, 4, y.data(), 8, u.data(), 6, v.data(), 6, 5); // odd width
    channel->sendVideo(6, 4, y.data(), 5, u.data(), 6, v.data(), 6, 5); // stride shorter than a row
    std::vector<int16_t> samples(320);
    // Runs from -16000 to 319 * 97 - 16000 = 14943, so both signs and both bytes of a sample are
    // tried without overflow.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 97 - 16000);
    channel->sendAudio(samples.data(), samples.size(), 6);
    channel->sendAudio(samples.data(), 319, 6);
    // Read without waiting for the channel, so frames must be handed to the link within the send
    // calls themselves. Of the five calls since joining, only the first picture and the full
    // 320-sample block may arrive.
    const std::vector<std::vector<uint8_t>> sentFrames = link->value().binaries;
    ASSERT_EQ(sentFrames.size(), 2u);

    const mediarelay::Frame video = mediarelay::readFrame(sentFrames[0].data(), sentFrames[0].size());
    ASSERT_EQ(video.kind, mediarelay::Frame::Video);
    EXPECT_EQ(video.header.uid, 7u);
    EXPECT_EQ(video.header.captureMs, 5u);
    // The rows without their padding, luma and then U and V: 24 + 6 + 6 = 36 bytes. The second
    // luma row starts at y[8], the second U row at u[6], which is 106.
    std::vector<uint8_t> expected;
    for (int row = 0; row < 4; ++row)
        expected.insert(expected.end(), y.begin() + row * 8, y.begin() + row * 8 + 6);
    for (const std::vector<uint8_t> *chroma : {&u, &v})
        for (int row = 0; row < 2; ++row)
            expected.insert(expected.end(), chroma->begin() + row * 6, chroma->begin() + row * 6 + 3);
    EXPECT_EQ(std::vector<uint8_t>(video.payload, video.payload + video.payloadBytes), expected);

    const mediarelay::Frame audio = mediarelay::readFrame(sentFrames[1].data(), sentFrames[1].size());
    ASSERT_EQ(audio.kind, mediarelay::Frame::Audio);
    // Samples travel low byte first: -16000 is 0xC180 and goes out as 0x80, 0xC1.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(int16_t(audio.payload[2 * i] | (audio.payload[2 * i + 1] << 8)), samples[i]) << i;
}

TEST_F(ChannelFixture, ReceivedFramesOfTheRightLengthReachTheEngine)
{
    transport->relayFrame(relayVideo(9, 4, 2)); // before joining: dropped
    join();
    std::vector<uint8_t> shortFrame = relayVideo(9, 4, 2);
    // One byte short of what its 4x2 header calls for, so the frame must be dropped and must not
    // count as the first video.
    shortFrame.pop_back();
    transport->relayFrame(shortFrame);
    transport->relayFrame(relayVideo(9, 4, 2));
    // The same picture twice: both reach the video callback, but the first-frame event is raised
    // once.
    transport->relayFrame(relayVideo(9, 4, 2));
    std::vector<uint8_t> audio(mediarelay::kHeaderBytes + mediarelay::kAudioBytes);
    mediarelay::writeHeader({9, 0, 0, 1}, audio.data());
    audio[mediarelay::kHeaderBytes] = 0x34;
    audio[mediarelay::kHeaderBytes + 1] = 0x92; // -28108, little-endian
    transport->relayFrame(audio);
    channel->waitIdle();

    const Heard heard = engine.heard.value();
    ASSERT_EQ(heard.videos.size(), 2u);
    const std::vector<uint8_t> sentFrame = relayVideo(9, 4, 2);
    EXPECT_EQ(heard.videos[0].uid, 9u);
    EXPECT_EQ(heard.videos[0].width, 4);
    EXPECT_EQ(heard.videos[0].height, 2);
    // The payload starts after the 16 header bytes and has to arrive unchanged.
    EXPECT_EQ(heard.videos[0].bytes, std::vector<uint8_t>(sentFrame.begin() + 16, sentFrame.end()));
    ASSERT_EQ(heard.audios.size(), 1u);
    EXPECT_EQ(heard.audios[0].first, 9u);
    ASSERT_EQ(heard.audios[0].second.size(), 320u);
    EXPECT_EQ(heard.audios[0].second[0], int16_t(-28108));
    const std::vector<std::string> events = engine.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "firstVideo 9 4x2"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "firstAudio 9"), 1);
}
