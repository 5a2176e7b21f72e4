/*
 * Tests the diagnostics and machine sample reports, first as JSON texts, then as written by the
 * reporting object on its timers, and last through the whole log against a fake back end. Fake
 * machine facts and a fake media engine supply known values, and callbacks collect the output
 * under a lock, since it arrives while the test thread is waiting. Each timed test shortens the
 * intervals it needs and makes the others too long to fire. Results are awaited by polling, so a
 * slow machine delays a test rather than failing it.
 */
#include "fakebackend.h"
#include "fakemachinefacts.h"

#include "http/httpclient.h"
#include "log/logreports.h"
#include "log/machineinfo.h"
#include "log/zorvilogprivate.h"
#include "util/sdkjson.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace zorvi;
using sdktest::FakeBackend;
namespace paths = sdktest::paths;

namespace {

// Polls every 5 ms for up to 20 seconds and returns false on timeout. The steady clock keeps a
// change of the system time from moving the deadline.
template<typename Predicate> bool waitFor(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A media engine the test starts when it likes.
class FakeMedia : public MediaDiagnostics
{
public:
    // Atomic because the test sets it while the reports are asking for it from elsewhere.
    std::atomic<bool> started {false};
    std::vector<MediaDevice> mics;

    bool isInitFinished() override { return started; }
    std::string engineVersion() override { return "engine-3.1"; }
    std::string sdkVersion() override { return "1.0.0.0_x"; }
    std::vector<MediaDevice> micList() override { return mics; }
    std::vector<MediaDevice> soundList() override { return {{0, "Speaker", "spk-0"}}; }
    // Empty, as the microphones are by default, so a report has both kinds of list: null ones and
    // one with a device.
    std::vector<MediaDevice> cameraList() override { return {}; }
};

// An empty device list becomes null, not [], and an unset string stays "". The comparison is of
// the exact text, so key order and the escaped quotes in a device name count too.
TEST(LogReportTexts, DiagnosticsWithoutDevicesHoldNull)
{
    DiagnosticsReport report;
    report.cpu = "CPU";
    report.memTotal = 16000;
    report.memFree = 4000;
    report.screenWidth = 1920;
    report.screenHeight = 1080;
    report.dpi = 1.25;
    report.gpu = "gpu";
    report.os = "Debian";
    report.version = "3.2";
    report.versionNum = "302";
    report.sdkVersion = "e1";
    report.sdkVersion1 = "s1";
    report.sound = {{1, "Speaker \"B\"", "spk-b"}};
    EXPECT_EQ(report.toText(),
              R"({"camera":null,"cpu":"CPU","dpi":1.25,"gpu":"gpu","memFree":4000,"memTotal":16000,"mic":null,)"
              R"("os":"Debian","screenHeight":1080,"screenWidth":1920,"sdkVersion":"e1","sdkVersion1":"s1",)"
              R"("sound":[{"index":1,"name":"Speaker \"B\"","uuid":"spk-b"}],"systemName":"","version":"3.2",)"
              R"("versionNum":"302"})");
}

TEST(LogReportTexts, SamplesWithoutSamplesHoldNull)
{
    MachineSamples none;
    none.totalMem = 8000;
    EXPECT_EQ(none.toText(), R"({"cpu":null,"mem":null,"sCpu":null,"sMem":null,"totalMem":8000})");
    // totalMem isn't set here and is written as 0; just the lists turn into null.
    MachineSamples some;
    some.cpu = {12, 30};
    some.sCpu = {1, 2};
    some.mem = {5000, 5001};
    some.sMem = {80, 81};
    EXPECT_EQ(some.toText(), R"({"cpu":[12,30],"mem":[5000,5001],"sCpu":[1,2],"sMem":[80,81],"totalMem":0})");
}

// The reports over fake machine facts and a fake engine, written to a list.
class LogReportsTest : public testing::Test
{
protected:
    // Turns each callback into a line of text, such as "614 " and the message, so that a test can
    // check what happened and in which order. The callbacks hold this, so the reports must end
    // before the fixture does; as locals of the tests they do.
    LogReports::Log sink()
    {
        LogReports::Log log;
        log.write = [this](unsigned type, const std::string &msg) {
            record(std::to_string(type) + " " + msg);
        };
        log.resendFailed = [this] {
            record("resend");
        };
        log.clientVersion = [] {
            return std::make_pair(std::string("3.2"), std::string("302"));
        };
        log.diagnosed = [this](const std::string &engine, const std::string &) {
            record("diagnosed " + engine);
        };
        return log;
    }
    void record(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    // Returns a copy, which a test can go through while further lines are being added.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> linesStarting(const std::string &prefix)
    {
        std::vector<std::string> found;
        for (const std::string &line : lines()) {
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a prefix test.
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }

    // Declared before machine, which is built from it; members are constructed in this order and
    // destroyed in reverse.
    FakeMachineFacts facts;
    MachineInfo machine {facts};
    FakeMedia media;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(LogReportsTest, DiagnosticsWaitForTheEngineAndAreWrittenOnce)
{
    media.mics = {};
    // The engine is asked about every 10 ms, while the other two intervals of 100 seconds keep
    // samples out of the list.
    LogReports reports(machine, [this] { return &media; }, sink(), {10, 100000, 100000});
    reports.start();
    // Long enough for several polls, so an empty list means the report is waiting and not merely
    // late.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(linesStarting("500 ").empty());
    media.started = true;
    ASSERT_TRUE(waitFor([&] { return !linesStarting("500 ").empty(); }));
    // Leaves time for a second report, which the count of two lines would then reveal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "diagnosed engine-3.1");
    Json::Value report;
    // Skips the type and the space, "500 ", to leave the JSON.
    ASSERT_TRUE(parseJson(all[1].substr(4), report));
    EXPECT_TRUE(report["mic"].isNull());
    EXPECT_EQ(report["sound"][0]["uuid"].asString(), "spk-0");
    // The two versions are easily swapped: sdkVersion holds the engine's and sdkVersion1 the SDK's
    // own.
    EXPECT_EQ(report["sdkVersion"].asString(), "engine-3.1");
    EXPECT_EQ(report["sdkVersion1"].asString(), "1.0.0.0_x");
    EXPECT_EQ(report["versionNum"].asString(), "302");
    EXPECT_EQ(report["os"].asString(), "Fake OS");
    EXPECT_EQ(report["systemName"].asString(), "");
}

TEST_F(LogReportsTest, SamplesArriveOnTheirPeriodFollowedByAResend)
{
    facts.change([](FakeMachineFacts::Facts &f) {
        f.memory = ProcMemory {8'000'000'000, 3'000'000'000};
        f.processResidentBytes = 90'000'000;
    });
    // A sample every 10 ms and a report every 200 ms; the 100 seconds for the engine check keep
    // diagnostics out.
    LogReports reports(machine, [this] { return &media; }, sink(), {100000, 10, 200});
    reports.start();
    // Two resends mean two full rounds of report and resend, hence at least four lines.
    ASSERT_TRUE(waitFor([&] { return linesStarting("resend").size() >= 2; }));
    reports.stop();
    const std::vector<std::string> all = lines();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].rfind("614 ", 0), 0u);
    EXPECT_EQ(all[1], "resend");
    Json::Value samples;
    ASSERT_TRUE(parseJson(all[0].substr(4), samples));
    ASSERT_TRUE(samples["mem"].isArray());
    // A 200 ms period has room for about twenty samples, but a loaded machine may manage far
    // fewer.
    EXPECT_GE(samples["mem"].size(), 2u);
    // Memory in use in millions of bytes: (8,000,000,000 - 3,000,000,000) / 1,000,000 = 5000. The
    // process's 90,000,000 become 90 in the same way.
    EXPECT_EQ(samples["mem"][0].asInt(), 5000);
    EXPECT_EQ(samples["sMem"][0].asInt(), 90);
    // Both processor figures are taken together, so the lists must be of equal length.
    EXPECT_EQ(samples["cpu"].size(), samples["sCpu"].size());
}

// The engine never starts here, so destroying the reports has to interrupt the polling and must
// not write a report on the way out.
TEST_F(LogReportsTest, StoppingEndsTheWaitForTheEngine)
{
    auto reports = std::make_unique<LogReports>(
        machine, [this] { return &media; }, sink(), LogReports::Intervals {10, 100000, 100000});
    reports->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    auto gone = std::async(std::launch::async, [&] { reports.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(lines().empty());
}

// Through the log itself: the report reaches the back end, later entries
// carry the engine's version, setUserInfo repeats the report, and each
// samples report sends the failed bodies again.
TEST_F(LogReportsTest, TheLogWritesAndRepeatsTheReport)
{
    FakeBackend backend;
    // The failing status makes the log keep each body for a later attempt.
    backend.setRoute(paths::logPush, {500, "busy"});
    media.started = true;
    // Declared after the back end and so destroyed first, while there is still something to answer
    // its requests.
    ZorviLogPrivate log(nullptr, HttpClient::getInstance(), {},
                        {&machine, [this] { return &media; }, {10, 100000, 300}});
    log.setLogUrl(backend.baseUrl() + paths::logPush);
    // On a slow machine a samples report may go out before it.
    std::string report;
    Json::Value entries;
    ASSERT_TRUE(waitFor([&] {
        for (const auto &request : backend.requestsTo(paths::logPush)) {
            Json::Value sent;
            // This 500 is the log's entry type for diagnostics and has nothing to do with the HTTP
            // status above. Asking for a single entry picks out the report's own upload.
            if (parseJson(request.body, sent) && sent.size() == 1u && sent[0]["type"].asInt() == 500) {
                report = request.body;
                entries = sent;
                return true;
            }
        }
        return false;
    }));
    // The back end records a request before the log has dealt with the answer; only after this
    // wait is the failed body sure to be in the list.
    log.waitForUploads();
    const std::string diagnostics = entries[0]["msg"].asString();
    // Kept for the next samples report; on a slow machine a samples report
    // may already have failed and been kept beside it.
    const std::list<std::string> kept = log.failedBodies();
    EXPECT_NE(std::find(kept.begin(), kept.end(), report), kept.end());

    // The back end comes back: the next samples report sends the kept body.
    backend.setRoute(paths::logPush, {200, "ok"});
    // The same body twice is the failed attempt and its resend. Comparing whole bodies keeps other
    // uploads from being counted.
    ASSERT_TRUE(waitFor([&] {
        int sent = 0;
        for (const auto &request : backend.requestsTo(paths::logPush))
            sent += request.body == report ? 1 : 0;
        return sent >= 2;
    }));

    // Writes the same diagnostics again, now under the user's id, which the first report couldn't
    // carry.
    log.setUserInfo("u1", "Ann");
    log.logError(1001, "later");
    log.waitForUploads();
    bool repeated = false;
    bool versioned = false;
    // Entries may be grouped in uploads in more than one way, so all requests are searched instead
    // of expecting a place or an order.
    for (const auto &request : backend.requestsTo(paths::logPush)) {
        Json::Value sent;
        if (!parseJson(request.body, sent))
            continue;
        for (const Json::Value &entry : sent) {
            repeated = repeated
                || (entry["type"].asInt() == 500 && entry["msg"].asString() == diagnostics
                    && entry["user_id"].asString() == "u1");
            // An ordinary entry written after the diagnosis has to carry the engine version learnt
            // from it.
            versioned
                = versioned || (entry["msg"].asString() == "later" && entry["sdkVersion"].asString() == "engine-3.1");
        }
    }
    EXPECT_TRUE(repeated);
    EXPECT_TRUE(versioned);
}

} // namespace
