/*
 * Exercises ZorviLogPrivate from the written entry to the two places it ends up: the log file and
 * the uploads received by a local fake HTTP service. Ordinary entries gather into batches, urgent
 * ones leave at once, and bodies that were not delivered are kept for uploadAllLog to send again.
 * Uploads run in the background, so a test waits for them before it looks at requests, kept bodies
 * or the order of URLs. The remaining tests cover the JSON text, the time stamps and the
 * installation id stored beside the log file.
 */
#include "fakebackend.h"
#include "tempfolder.h"

#include "http/httpclient.h"
#include "log/installationid.h"
#include "log/zorvilogprivate.h"
#include "sdkconfig.h"
#include "services/httptrace.h"
#include "util/sdkjson.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <ostream>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace zorvi;
using sdktest::FakeBackend;
using sdktest::TempFolder;
namespace paths = sdktest::paths;

namespace {

// The body matters as much as the status: a 200 reply with nothing in it counts as a failed
// upload.
const FakeBackend::Route accepted {200, "ok"};

// The entries of one upload body or of a run of entries in the log file.
std::vector<Json::Value> entriesOf(const std::string &text)
{
    std::vector<Json::Value> entries;
    Json::Value array;
    if (parseJson(text, array) && array.isArray()) {
        for (const Json::Value &entry : array)
            entries.push_back(entry);
        return entries;
    }
    // The file holds compact objects with nothing between them.
    if (!parseJson("[" + std::regex_replace(text, std::regex("\\}\\{"), "},{") + "]", array))
        return entries;
    for (const Json::Value &entry : array)
        entries.push_back(entry);
    return entries;
}

std::vector<std::string> messagesOf(const std::vector<Json::Value> &entries)
{
    std::vector<std::string> messages;
    for (const Json::Value &entry : entries)
        messages.push_back(entry["msg"].asString());
    return messages;
}

// Sets up a logger whose one upload URL is the fake service and whose clock moves when a test
// moves it.
class ZorviLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The expected time texts are UTC dates, so the zone is fixed for the process; tzset makes
        // the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        backend.setRoute(paths::logPush, accepted);
        log.setLogUrl(url());
    }
    void TearDown() override
    {
        // An upload still under way would otherwise meet a configuration being reset and a backend
        // about to be destroyed.
        log.waitForUploads();
        sdkConfig() = SdkConfig();
    }

    std::string url() const { return backend.baseUrl() + paths::logPush; }
    // Returns the requests received since the test began, not just the new ones, so the counts in
    // the tests add up from call to call.
    std::vector<FakeBackend::Request> uploads()
    {
        log.waitForUploads();
        return backend.requestsTo(paths::logPush);
    }

    // Backend and clock are declared ahead of the logger, which uses both, and so are destroyed
    // after it.
    FakeBackend backend;
    // Starts at one second rather than zero, so a logger that counted from zero instead of from
    // setServerTime would be a second off. It is atomic because entries can be written from
    // several threads.
    std::atomic<int64_t> clockNs {1'000'000'000};
    ZorviLogPrivate log {nullptr, HttpClient::getInstance(), [this] {
                             return clockNs.load();
                         }};
};

// Five entries wait and the sixth releases them all as a single upload, in the order they were
// written.
TEST_F(ZorviLogTest, OrdinaryEntriesGoUpSixAtATime)
{
    for (int i = 1; i <= 5; ++i)
        log.logInfo(1017, "entry " + std::to_string(i), false);
    EXPECT_TRUE(uploads().empty());
    log.logInfo(1017, "entry 6", false);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(messagesOf(entriesOf(sent[0].body)),
              (std::vector<std::string> {"entry 1", "entry 2", "entry 3", "entry 4", "entry 5", "entry 6"}));
    EXPECT_EQ(sent[0].contentType, "application/json;charset=UTF-8");
}

// One way of writing an entry that must not wait for a batch, with the type, level and message it
// must arrive with.
struct ImmediateCase
{
    const char *name;
    std::function<void(ZorviLogPrivate &)> write;
    unsigned type;
    int level;
    const char *msg;
};

void PrintTo(const ImmediateCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZorviLogImmediate : public ZorviLogTest, public testing::WithParamInterface<ImmediateCase>
{
};

// The logger is new and receives this one write, so an upload here can't be owed to a full batch.
TEST_P(ZorviLogImmediate, GoesUpAloneAtOnce)
{
    const ImmediateCase &c = GetParam();
    c.write(log);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    const auto entries = entriesOf(sent[0].body);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["type"].asUInt(), c.type);
    EXPECT_EQ(entries[0]["level"].asInt(), c.level);
    EXPECT_EQ(entries[0]["msg"].asString(), c.msg);
}

// Types 500, 614 and 622 go up at once without being forced, 618 is sent here with the force flag,
// and the level 2 entries show that the level is enough, whatever the type. setUserInfo writes an
// entry itself, of type 500.
INSTANTIATE_TEST_SUITE_P(
    Table, ZorviLogImmediate,
    testing::Values(ImmediateCase {"Diagnostics", [](ZorviLogPrivate &l) { l.logInfo(500, "d", false); }, 500, 1, "d"},
                    ImmediateCase {"Samples", [](ZorviLogPrivate &l) { l.logInfo(614, "s", false); }, 614, 1, "s"},
                    ImmediateCase {"SpeedTest", [](ZorviLogPrivate &l) { l.logInfo(622, "t", false); }, 622, 1, "t"},
                    ImmediateCase {"Error", [](ZorviLogPrivate &l) { l.logError(1013, "e"); }, 1013, 2, "e"},
                    ImmediateCase {"Forced", [](ZorviLogPrivate &l) { l.logInfo(618, "f", true); }, 618, 1, "f"},
                    ImmediateCase {"AnyLevelTwo", [](ZorviLogPrivate &l) { l.log(47, 2, "mac", "m", "u", "r"); }, 47, 2,
                                   "m"},
                    // Before the first diagnostics report there is nothing to repeat.
                    ImmediateCase {"UserInfo", [](ZorviLogPrivate &l) { l.setUserInfo("u1", "Ann"); }, 500, 1, ""}),
    [](const testing::TestParamInfo<ImmediateCase> &info) { return info.param.name; });

TEST_F(ZorviLogTest, AnEntryCarriesTheFieldsTheHostSet)
{
    log.setNameSpace("media");
    log.setSdk("linux");
    log.setClientVersionNum("42");
    log.setRoomInfo("room-7", "Maths", 1);
    // Comes last among the setters because it writes an entry at once; a field set after it would
    // be missing from that entry.
    log.setUserInfo("u1", "Ann");
    log.log(1001, 2, "host-sdk", "m", "u-arg", "r-arg");
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    Json::Value own = entriesOf(sent[0].body).at(0);
    Json::Value given = entriesOf(sent[1].body).at(0);
    // Both entries leave at once in uploads of their own, and the test does not count on which
    // arrives first. The type tells them apart.
    if (own["type"].asUInt() != 500)
        std::swap(own, given);
    // The time stamp has its own table, in ZorviLogTime.
    own.removeMember("time");
    EXPECT_EQ(jsonToText(own),
              R"({"level":1,"msg":"","namespace":"media","role":1,"room_id":"room-7","room_name":"Maths",)"
              R"("sdk":"linux","sdkVersion":"","type":500,"user_id":"u1","user_name":"Ann","uuid":"",)"
              R"("versionNum":"42"})");
    // The arguments of log() win over the stored sdk, user id and room id for this entry. There is
    // no argument for the user name, so the stored one remains.
    EXPECT_EQ(given["sdk"].asString(), "host-sdk");
    EXPECT_EQ(given["user_id"].asString(), "u-arg");
    EXPECT_EQ(given["room_id"].asString(), "r-arg");
    EXPECT_EQ(given["user_name"].asString(), "Ann");
}

// Entries are written without building a JSON value; the text must be the
// JSON writer's own, byte for byte.
TEST(ZorviLogText, StringsAreWrittenAsTheJsonWriterWritesThem)
{
    // Covers quotes and control characters, valid two-byte and three-byte UTF-8, and bytes that
    // are not valid UTF-8, such as a lead byte with nothing after it.
    std::vector<std::string> texts {
        "", "plain", "quote \" back \\ slash /", "tab\tline\nfeed\r\b\f", "caf\xc3\xa9 \xe6\x97\xa5", "\x7f\xff\xc3"};
    // Each byte value alone, zero included: the string is built with a length, so a NUL is one
    // character and not an empty text.
    for (int byte = 0; byte < 256; ++byte)
        texts.push_back(std::string(1, char(byte)));
    for (const std::string &text : texts) {
        std::string written;
        appendJsonString(written, text);
        EXPECT_EQ(written, jsonToText(Json::Value(text))) << testing::PrintToString(text);
    }
}

TEST_F(ZorviLogTest, AnUploadIsTheJsonWritersText)
{
    log.setRoomInfo("room \"7\"", "Maths\n", 3);
    // Two literals, because a raw one would keep \x01 as four characters. The message thus holds a
    // backslash escape as plain text, which must be escaped again, and a real control byte.
    log.logError(1001,
                 R"({"a":"caf\u00e9"})"
                 "\x01");
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    Json::Value parsed;
    ASSERT_TRUE(parseJson(sent[0].body, parsed));
    // Parsing and writing again reproduces the body only if its key order, spacing and escapes are
    // already the writer's.
    EXPECT_EQ(sent[0].body, jsonToText(parsed));
}

TEST_F(ZorviLogTest, EmptyUrlChangesNothingAndOneUrlHasNothingToRotateTo)
{
    // An empty URL is ignored and does not clear the list.
    log.setLogUrl("");
    EXPECT_EQ(log.uploadUrls(), std::vector<std::string> {url()});
    // A failed upload normally moves on to the next URL. With a list of one, the same URL has to
    // stay in place.
    backend.setRoute(paths::logPush, {500, "busy"});
    log.logError(1001, "e");
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(log.uploadUrls(), std::vector<std::string> {url()});
}

// Without a fallback configured every upload goes to the HTTPS service.
TEST(ZorviLogUrls, TheFallbackUrlIsConfiguration)
{
    ZorviLogPrivate bare(nullptr, HttpClient::getInstance());
    EXPECT_EQ(bare.uploadUrls(), std::vector<std::string> {"https://api.zorvi.example/v1/clientproducer/pushdata"});
    // apiHost replaces the host and port of the service URL while the scheme and path stay. The
    // fallback is taken whole, with its own scheme. Both are set before the second logger is
    // built.
    sdkConfig().apiHost = "logs.example:8443";
    sdkConfig().fallbackLogUrl = "http://192.0.2.1:81/push";
    ZorviLogPrivate configured(nullptr, HttpClient::getInstance());
    EXPECT_EQ(configured.uploadUrls(),
              (std::vector<std::string> {"https://logs.example:8443/v1/clientproducer/pushdata",
                                         "http://192.0.2.1:81/push"}));
    // There is no fixture here to put the shared configuration back, so the test does it itself.
    sdkConfig() = SdkConfig();
}

// A failed upload sends the next one to the other URL. A TLS failure (plain
// HTTP server asked over https) is a failure like any other: no URL loses its
// "https:".
TEST_F(ZorviLogTest, AFailedUploadMovesToTheOtherUrlAndTlsFailuresDowngradeNothing)
{
    FakeBackend fallback;
    fallback.setRoute(paths::logPush, accepted);
    // The backend speaks plain HTTP, so asking its port over https fails in the handshake, before
    // any request is received.
    const std::string tlsUrl = "https://127.0.0.1:" + std::to_string(backend.port()) + paths::logPush;
    sdkConfig().apiHost = "127.0.0.1:" + std::to_string(backend.port());
    sdkConfig().fallbackLogUrl = fallback.baseUrl() + paths::logPush;
    ZorviLogPrivate twoUrls(nullptr, HttpClient::getInstance());
    twoUrls.logError(1001, "first");
    // The second entry has to be written after the first upload has failed, or it could still go
    // to the first URL.
    twoUrls.waitForUploads();
    // The front of the list is where the next upload goes. The failed URL moves behind the
    // fallback and keeps its https scheme.
    EXPECT_EQ(twoUrls.uploadUrls(), (std::vector<std::string> {fallback.baseUrl() + paths::logPush, tlsUrl}));
    EXPECT_EQ(twoUrls.failedBodies().size(), 1u);
    twoUrls.logError(1001, "second");
    twoUrls.waitForUploads();
    const auto sent = fallback.requestsTo(paths::logPush);
    ASSERT_EQ(sent.size(), 1u);
    // A later success does not carry the kept body along: "first" stays behind until it is sent
    // again by uploadAllLog.
    EXPECT_EQ(messagesOf(entriesOf(sent[0].body)), std::vector<std::string> {"second"});
    // Shows that the failed upload was not repeated over plain HTTP, which this backend would have
    // recorded.
    EXPECT_TRUE(backend.requestsTo(paths::logPush).empty());
}

struct ReplyCase
{
    const char *name;
    FakeBackend::Route route;
    bool delivered;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZorviLogReply : public ZorviLogTest, public testing::WithParamInterface<ReplyCase>
{
};

// Only a 2xx reply with a body counts as delivered; anything else keeps the
// body, and the next re-send delivers it once the service takes it.
TEST_P(ZorviLogReply, DecidesWhetherTheBodyIsKept)
{
    const ReplyCase &c = GetParam();
    backend.setRoute(paths::logPush, c.route);
    log.logError(1001, "e");
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(log.failedBodies().size(), c.delivered ? 0u : 1u);
    backend.setRoute(paths::logPush, accepted);
    log.uploadAllLog();
    const auto sent = uploads();
    // A delivered body leaves nothing to send again, so the count stays at 1. A kept one goes out
    // a second time, with the same bytes.
    ASSERT_EQ(sent.size(), c.delivered ? 1u : 2u);
    EXPECT_EQ(sent.back().body, sent.front().body);
    EXPECT_TRUE(log.failedBodies().empty());
}

// The status is judged before the content: a 500 is a failure even with an errorcode of 0 in its
// body. A dropped connection still counts as one received request, since the backend records it
// before hanging up.
INSTANTIATE_TEST_SUITE_P(Table, ZorviLogReply,
                         testing::Values(ReplyCase {"OkWithBody", {200, "ok"}, true},
                                         ReplyCase {"OkEmpty", {200, ""}, false},
                                         ReplyCase {"ServerErrorWithBody", {500, R"({"errorcode":0})"}, false},
                                         ReplyCase {"NotFound", {404, "missing"}, false},
                                         ReplyCase {"Dropped", {200, "", 0, FakeBackend::Mode::DropConnection}, false}),
                         [](const testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

TEST_F(ZorviLogTest, AtMostFiftyDistinctBodiesAreKept)
{
    backend.setRoute(paths::logPush, {500, "busy"});
    // Errors go up one by one, so these make 51 different bodies, one more than can be kept.
    for (int i = 0; i < 51; ++i)
        log.logError(1001, "e" + std::to_string(i));
    uploads();
    const auto kept = log.failedBodies();
    ASSERT_EQ(kept.size(), 50u);
    log.uploadAllLog();
    // The first 51 uploads and 50 sent again make 101.
    ASSERT_EQ(uploads().size(), 101u);
    auto again = log.failedBodies();
    // Uploads may finish in a different order the second time, so both lists are sorted. Equal
    // lists show that a body failing again is kept once and not added as a duplicate.
    again.sort();
    auto before = kept;
    before.sort();
    EXPECT_EQ(again, before);
}

TEST_F(ZorviLogTest, UploadAllSendsTheWaitingBatch)
{
    // Two entries are short of the six that fill a batch, so nothing has left before uploadAllLog.
    log.logInfo(1017, "a", false);
    log.logInfo(1017, "b", false);
    log.uploadAllLog();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(messagesOf(entriesOf(sent[0].body)), (std::vector<std::string> {"a", "b"}));
    // With no batch waiting and no body kept, a further call sends nothing.
    log.uploadAllLog();
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(ZorviLogTest, TheFileIsARunOfCompactEntries)
{
    TempFolder folder;
    log.setLogFile(folder.file("sdk.log"));
    log.logInfo(1017, "one", false);
    log.logError(1001, "two");
    log.closeLog();
    // Written after the close, so it must be missing from the file. "one" is in there although its
    // batch never filled: the file does not wait for the upload.
    log.logInfo(1017, "after close", false);
    const std::string text = sdktest::readWholeFile(folder.file("sdk.log"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(messagesOf(entriesOf(text)), (std::vector<std::string> {"one", "two"}));
}

// A second file replaces the first instead of ending file logging.
TEST_F(ZorviLogTest, ASecondLogFileTakesTheNextEntries)
{
    TempFolder folder;
    log.setLogFile(folder.file("first.log"));
    log.logInfo(1017, "one", false);
    // The first file is not closed by hand, yet it must hold its entry in full and receive none of
    // the later ones.
    log.setLogFile(folder.file("second.log"));
    log.logInfo(1017, "two", false);
    log.closeLog();
    EXPECT_EQ(messagesOf(entriesOf(sdktest::readWholeFile(folder.file("first.log")))),
              std::vector<std::string> {"one"});
    EXPECT_EQ(messagesOf(entriesOf(sdktest::readWholeFile(folder.file("second.log")))),
              std::vector<std::string> {"two"});
}

TEST_F(ZorviLogTest, AFileThatCannotBeOpenedStopsOnlyFileWriting)
{
    log.setLogFile("/nonexistent-folder/sdk.log");
    log.logError(1001, "still uploaded");
    EXPECT_EQ(uploads().size(), 1u);
    // The id is kept in the folder of the log file. This folder does not exist, so the id stays
    // empty.
    EXPECT_EQ(log.uuid(), "");
}

// Secrets of a traced request reach neither the file nor the service.
TEST_F(ZorviLogTest, ATracedTokenShowsOnlyTheMask)
{
    TempFolder folder;
    log.setLogFile(folder.file("sdk.log"));
    HttpTrace trace;
    trace.request_args = R"({"room_sdk_id":"r1","session_token":"token-secret-9"})";
    trace.request_type = "POST";
    log.logError(1001, trace.toJson());
    // Closed before reading, so that the file is complete.
    log.closeLog();
    const std::string file = sdktest::readWholeFile(folder.file("sdk.log"));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    // A file with one entry and an upload body have different shapes; entriesOf accepts both.
    for (const std::string &text : {file, sent[0].body}) {
        // Searches the raw text as well, which would find the token in any other field, not just
        // in the one that is masked.
        EXPECT_EQ(text.find("token-secret-9"), std::string::npos) << text;
        Json::Value traced;
        Json::Value request;
        // JSON lies inside JSON here: the entry's msg is the trace as text, and its request_args
        // is text that must be parsed once more.
        ASSERT_TRUE(parseJson(entriesOf(text).at(0)["msg"].asString(), traced)) << text;
        ASSERT_TRUE(parseJson(traced["request_args"].asString(), request)) << text;
        EXPECT_EQ(request["session_token"].asString(), "***");
    }
}

TEST_F(ZorviLogTest, TestModeWritesAndSendsNothingAndDropsWhatWasKept)
{
    TempFolder folder;
    backend.setRoute(paths::logPush, {500, "busy"});
    // Leaves a failed body behind, so the test can show that test mode discards it as well.
    log.logError(1001, "kept");
    ASSERT_EQ(uploads().size(), 1u);
    ASSERT_EQ(log.failedBodies().size(), 1u);
    backend.setRoute(paths::logPush, accepted);
    log.setLogFile(folder.file("sdk.log"));
    log.setIsTest(true);
    // Six ordinary entries would fill a batch, the error after them would leave at once, and
    // uploadAllLog would send the kept body. None of the three may raise the upload count above 1.
    for (int i = 0; i < 6; ++i)
        log.logInfo(1017, "quiet", false);
    log.logError(1001, "quiet");
    log.uploadAllLog();
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(log.failedBodies().empty());
    log.closeLog();
    EXPECT_EQ(sdktest::readWholeFile(folder.file("sdk.log")), "");
}

// A server time in seconds, how far the clock then moves in milliseconds, and the text expected at
// that moment.
struct TimeCase
{
    const char *name;
    unsigned serverTime;
    int64_t laterMs;
    const char *text;
};

void PrintTo(const TimeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZorviLogTime : public ZorviLogTest, public testing::WithParamInterface<TimeCase>
{
};

// Whole seconds count from the server time; the milliseconds are not padded.
TEST_P(ZorviLogTime, StampsFromTheServerTime)
{
    const TimeCase &c = GetParam();
    log.setServerTime(c.serverTime);
    // The clock counts nanoseconds, so 2500 ms adds 2,500,000,000.
    clockNs += c.laterMs * 1'000'000;
    EXPECT_EQ(log.timeText(), c.text);
    // Checks that a written entry is stamped with the same text timeText() returns.
    log.logError(1001, "t");
    EXPECT_EQ(entriesOf(uploads().at(0).body).at(0)["time"].asString(), c.text);
}

// 1700000000 is 2023-11-14 22:13:20 UTC; 2500 ms later the text reads 22:13:22-500. A remainder of
// 89 ms is written as 89, not 089. A server time of 0 is taken as a real time and gives the first
// second of 1970.
INSTANTIATE_TEST_SUITE_P(Table, ZorviLogTime,
                         testing::Values(TimeCase {"TwoAndAHalfSeconds", 1700000000, 2500, "2023-11-14 22:13:22-500"},
                                         TimeCase {"ShortMilliseconds", 1700000000, 89, "2023-11-14 22:13:20-89"},
                                         TimeCase {"OneDigit", 0, 7, "1970-01-01 00:00:00-7"},
                                         TimeCase {"AtOnce", 86399, 0, "1970-01-01 23:59:59-0"}),
                         [](const testing::TestParamInfo<TimeCase> &info) { return info.param.name; });

TEST(InstallationId, IsARandomVersionFourGuid)
{
    // The third group begins with the version digit 4 and the fourth with 8, 9, a or b, the
    // variant of a random GUID. regex_match needs the whole string to fit, so stray characters
    // around the id would fail.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = newInstallationId();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(newInstallationId(), first);
}

struct FolderCase
{
    const char *path;
    const char *folder;
};

class FolderOf : public testing::TestWithParam<FolderCase>
{
};

TEST_P(FolderOf, EndsAtTheLastSeparator)
{
    EXPECT_EQ(folderOf(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderOf,
                         testing::Values(FolderCase {"/a/b/log.txt", "/a/b/"},
                                         FolderCase {"C:\\logs\\a.txt", "C:\\logs\\"}, FolderCase {"a\\b/c.txt", "a\\"},
                                         FolderCase {"log.txt", ""}, FolderCase {"", ""}));

TEST_F(ZorviLogTest, TheInstallationIdIsMadeOnceAndReadAfter)
{
    TempFolder folder;
    log.setLogFile(folder.file("sdk.log"));
    const std::string made = log.uuid();
    EXPECT_EQ(sdktest::readWholeFile(folder.file(".uuid")), made);
    // A GUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(made.size(), 36u);
    ZorviLogPrivate again(nullptr, HttpClient::getInstance());
    // A different log file in the same folder finds the same .uuid, so the id belongs to the
    // folder and not to the file name.
    again.setLogFile(folder.file("other.log"));
    EXPECT_EQ(again.uuid(), made);
    log.closeLog();
    again.closeLog();
}

// An existing id file is taken as it is, even when empty: no new id is made and the file is not
// rewritten.
TEST_F(ZorviLogTest, AnEmptyIdFileGivesAnEmptyId)
{
    TempFolder folder;
    ASSERT_TRUE(sdktest::writeWholeFile(folder.file(".uuid"), ""));
    log.setLogFile(folder.file("sdk.log"));
    EXPECT_EQ(log.uuid(), "");
    EXPECT_EQ(sdktest::readWholeFile(folder.file(".uuid")), "");
    log.closeLog();
}

TEST_F(ZorviLogTest, APathWithoutAFolderUsesTheWorkingFolder)
{
    TempFolder folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    log.setLogFile("sdk.log");
    log.closeLog();
    // The working folder belongs to the whole process, so it is set back for the tests that
    // follow. The id is then read through the folder's full path.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(sdktest::readWholeFile(folder.file(".uuid")), log.uuid());
    EXPECT_FALSE(log.uuid().empty());
}

// Writers on several threads: every entry reaches the file whole and the
// service once.
TEST_F(ZorviLogTest, WritersOnSeveralThreadsLoseNothing)
{
    TempFolder folder;
    log.setLogFile(folder.file("sdk.log"));
    std::vector<std::thread> writers;
    // Four writers with 30 entries each make 120, which is 20 full batches of six. Keep the total
    // a multiple of six: nothing here sends an unfilled batch, so a remainder would be missing
    // from the uploaded count.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 30; ++i) {
                log.logInfo(1017, std::to_string(t) + ":" + std::to_string(i), false);
                // Changes the shared fields while other threads are writing entries from them. It
                // adds no entry of its own, or the totals below would exceed 120.
                if (i % 10 == 0)
                    log.setRoomInfo("room", "name", t);
            }
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    log.closeLog();
    size_t uploaded = 0;
    // The threads decide how entries mix and uploads may arrive in any order, so the totals are
    // compared and not the sequence.
    for (const auto &request : uploads())
        uploaded += entriesOf(request.body).size();
    EXPECT_EQ(uploaded, 120u);
    EXPECT_EQ(entriesOf(sdktest::readWholeFile(folder.file("sdk.log"))).size(), 120u);
}

} // namespace
