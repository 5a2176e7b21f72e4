// What a host hears of a stream's link to its media server, for a
// publication and a play alike: mediaDisconnect and mediaConnect alternate,
// the first after the stream's success, in the order the link changed,
// however the engine's event thread and the stream thread interleave.
#include "streamthreadfixture.h"
#include "vqplaythread.h"
#include "vqpublishthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace zorvi;
using namespace streamtest;

namespace {

// A host slow to take a stream's return, so that the engine's next loss
// comes while the return is still being told.
class SlowReturnCallback : public RecordingCallback
{
public:
    void mediaConnect(const std::string &id) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RecordingCallback::mediaConnect(id);
    }
};

struct LinkCase
{
    const char *name;
    bool publish;
};

void PrintTo(const LinkCase &c, std::ostream *out)
{
    *out << c.name;
}

// A publication or a play that succeeded.
class StreamLinkFixture : public StreamThreadFixture
{
protected:
    explicit StreamLinkFixture(bool publish)
        : StreamThreadFixture(publish ? "private/vqpublishthread" : "private/vqplaythread")
        , m_publishes(publish)
    { }
    void SetUp() override
    {
        StreamThreadFixture::SetUp();
        VqMediaProfile profile;
        profile.setVideoSize(VIDEO_SIZE_360P_15);
        profile.setMediaType(MEDIA_VIDEO);
        if (m_publishes) {
            helper->servers().setPublishServers(servers({"10.0.0.1", "10.0.0.2"}));
            profile.setLocaleVid(12);
            profile.setLocaleAid(21);
            profile.setCameraInfo(helper->getCameraList().at(0));
            m_publish = std::make_unique<VqPublishThread>(*helper, bridge, [] { return testUser(); });
            m_publish->setCallback(&host);
            m_publish->setTimings(shortTimings());
            m_publish->startWithProfile(profile);
        } else {
            helper->servers().setPlayServers(servers({"10.0.1.1", "10.0.1.2"}));
            profile.setVid(13);
            profile.setAid(31);
            profile.setLocaleVid(66);
            profile.setLocaleAid(77);
            m_play = std::make_unique<VqPlayThread>(*helper, bridge, [] { return testUser(); });
            m_play->setCallback(&host);
            m_play->setTimings(shortTimings());
            m_play->startWithProfile(profile);
        }
        ASSERT_TRUE(host.waitForEvent("success " + id()));
    }
    void resetThread() override
    {
        m_publish.reset();
        m_play.reset();
    }

    std::string id() const { return m_publishes ? "21_12" : "31_13"; }
    const char *moveCall() const { return m_publishes ? "AveRePublish" : "AveRePlay"; }
    // The engine's event that the stream lost its server, on this thread.
    void loseLink()
    {
        if (m_publishes)
            bridge.OnAvePublishDisconnect(1, 12, 21);
        else
            bridge.OnAvePlayDisconnect(1, 66, 77);
    }
    void move()
    {
        if (m_publishes)
            m_publish->requestReconnect();
        else
            m_play->reconnetPlay();
    }
    // Everything the thread tells has been told once it ended.
    void endThread() { resetThread(); }
    std::vector<std::string> linkNotices() const
    {
        std::vector<std::string> notices;
        for (const std::string &event : host.events()) {
            if (event.rfind("disconnect ", 0) == 0 || event.rfind("connect ", 0) == 0)
                notices.push_back(event);
        }
        return notices;
    }
    bool endsConnected() const
    {
        const std::vector<std::string> notices = linkNotices();
        return !notices.empty() && notices.back() == "connect " + id();
    }

    SlowReturnCallback host;
    bool m_publishes;
    std::unique_ptr<VqPublishThread> m_publish;
    std::unique_ptr<VqPlayThread> m_play;
};

class StreamLink : public StreamLinkFixture, public testing::WithParamInterface<LinkCase>
{
protected:
    StreamLink()
        : StreamLinkFixture(GetParam().publish)
    { }
};

// Losses come on this thread while the stream thread moves the stream and
// tells its return; whatever the interleaving, the host hears a loss, then
// a return, and so on, and the stream ends up back.
TEST_P(StreamLink, AlternatesInOrderAcrossThreads)
{
    constexpr int kLosses = 100;
    for (int i = 0; i < kLosses; ++i) {
        loseLink();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(waitFor([this] { return endsConnected(); }));
    endThread();
    const std::vector<std::string> notices = linkNotices();
    ASSERT_GE(notices.size(), 2u);
    for (size_t i = 0; i < notices.size(); ++i)
        ASSERT_EQ(notices[i], (i % 2 == 0 ? "disconnect " : "connect ") + id()) << "notice " << i;
}

// However many passes of servers fail, the host hears the loss once. Each
// failed pass fetches the lists anew (the same servers), with no speed test.
TEST_P(StreamLink, IsLostOnceHoweverManyPassesFail)
{
    helper->servers().setSpeedSocketOpener([] { return -1; });
    backend.setRoute(sdktest::paths::serverGroup,
                     {200,
                      R"({"Code":0,"Data":{"server_map":{"rtppub":{"10.0.0.1":"8000","10.0.0.2":"8001"},)"
                      R"("rtpsub":{"10.0.1.1":"8000","10.0.1.2":"8001"},"rtppub_live":{}}}})"});
    engine.setResults(moveCall(), {-1, -1, -1, -1});
    loseLink();
    ASSERT_TRUE(host.waitForEvent("connect " + id()));
    endThread();
    EXPECT_EQ(engine.callCount(moveCall()), 5);
    EXPECT_EQ(linkNotices(), (std::vector<std::string> {"disconnect " + id(), "connect " + id()}));
}

// A stream moved to another server without being lost hears neither.
TEST_P(StreamLink, AMoveThatTakesSaysNothing)
{
    move();
    ASSERT_TRUE(waitFor([this] { return engine.callCount(moveCall()) == 1; }));
    endThread();
    EXPECT_TRUE(linkNotices().empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamLink, testing::Values(LinkCase {"publication", true}, LinkCase {"play", false}),
                         [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// What the first reconnection pass was for: a loss the host heard of, or a
// move asked for while the link was up.
enum class FirstPass { AfterALoss, ForAMove };

struct LossDuringPassCase
{
    const char *name;
    bool publish;
    FirstPass firstPass;
    // The link notices once both passes have ended.
    int notices;
};

void PrintTo(const LossDuringPassCase &c, std::ostream *out)
{
    *out << c.name;
}

class LossDuringAPass : public StreamLinkFixture, public testing::WithParamInterface<LossDuringPassCase>
{
protected:
    LossDuringAPass()
        : StreamLinkFixture(GetParam().publish)
    { }

    std::atomic<int> m_moves {0};
};

// The engine loses the stream again, on a thread of its own, while the
// stream thread's first pass is moving it: that loss gets a pass of its own,
// and the host hears it go and come back, after what the first pass
// answered.
TEST_P(LossDuringAPass, GetsAPassOfItsOwn)
{
    engine.setDuringCall(moveCall(), [this](AveObserver *) {
        if (m_moves++ == 0)
            std::thread([this] { loseLink(); }).join();
    });
    if (GetParam().firstPass == FirstPass::AfterALoss)
        loseLink();
    else
        move();
    ASSERT_TRUE(waitFor([this] { return engine.callCount(moveCall()) == 2 && endsConnected(); }))
        << engine.callCount(moveCall()) << " moves";
    endThread();
    EXPECT_EQ(engine.callCount(moveCall()), 2);
    std::vector<std::string> pairs;
    for (int i = 0; i < GetParam().notices; ++i)
        pairs.push_back((i % 2 == 0 ? "disconnect " : "connect ") + id());
    EXPECT_EQ(linkNotices(), pairs);
}

INSTANTIATE_TEST_SUITE_P(Streams, LossDuringAPass,
                         testing::Values(LossDuringPassCase {"publicationAfterALoss", true, FirstPass::AfterALoss, 4},
                                         LossDuringPassCase {"publicationForAMove", true, FirstPass::ForAMove, 2},
                                         LossDuringPassCase {"playAfterALoss", false, FirstPass::AfterALoss, 4},
                                         LossDuringPassCase {"playForAMove", false, FirstPass::ForAMove, 2}),
                         [](const testing::TestParamInfo<LossDuringPassCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
