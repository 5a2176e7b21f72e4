// The HTTP API's request reader: what it takes as a request, and the status
// it refuses the rest with, whether the bytes come at once or one by one.
#include "httprequestparser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace sdkserver;
using State = HttpRequestParser::State;

namespace {

// Runs a table of raw requests through HttpRequestParser and checks the state, status and fields
// it ends with. Each row is read twice by fresh parsers, once in a single feed and once a byte per
// feed, and both must meet the same expectations, so a result can't depend on how the bytes were
// split. A separate test feeds one request in three pieces to follow awaitsContinue() across the
// end of the head and the arrival of the body.
constexpr size_t kMaxBodyBytes = 1024;

struct ParseCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    std::string bytes;
    State state;
    // Compared only when state is Failed; path, transport and body only when it is Complete. A
    // NeedMore row is checked for its state alone.
    int errorStatus = 0;
    std::string path = {};
    std::string transport = {}; // the query's "transport"
    std::string body = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// object's bytes.
void PrintTo(const ParseCase &c, std::ostream *out)
{
    *out << c.name;
}

class HttpRequestParserTest : public ::testing::TestWithParam<ParseCase>
{
protected:
    void expectRead(const HttpRequestParser &parser) const
    {
        const ParseCase &c = GetParam();
        // A mismatch returns from this helper only, so the test body goes on to its second parser.
        ASSERT_EQ(parser.state(), c.state);
        if (c.state == State::Failed) {
            EXPECT_EQ(parser.errorStatus(), c.errorStatus);
            EXPECT_FALSE(parser.errorText().empty());
        } else if (c.state == State::Complete) {
            EXPECT_EQ(parser.request().path, c.path);
            // A request without the parameter must give an empty string, as postWithBody expects.
            EXPECT_EQ(parser.request().queryValue("transport"), c.transport);
            EXPECT_EQ(parser.request().body, c.body);
        }
    }
};

TEST_P(HttpRequestParserTest, ReadsAtOnceAndByteByByte)
{
    HttpRequestParser whole(kMaxBodyBytes);
    whole.feed(GetParam().bytes);
    expectRead(whole);
    HttpRequestParser trickled(kMaxBodyBytes);
    // The view points at the loop's own copy of the byte, which is gone after the iteration, so
    // feed() must copy what it keeps. Feeding goes on after the request is complete or refused, so
    // later bytes must not change the outcome.
    for (const char byte : GetParam().bytes)
        trickled.feed(std::string_view(&byte, 1));
    expectRead(trickled);
}

// In percentDecoded, "u%64p+1" reads as "udp 1", while the invalid "%zz" stays as written. A
// length of 1025 is one over kMaxBodyBytes, and one too large for 64 bits must still give 413, not
// 400.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpRequestParserTest,
    ::testing::Values(
        ParseCase {"getWithQuery", "GET /zorvi/signaling/server/select.do?transport=udp HTTP/1.1\r\nHost: a\r\n\r\n",
                   State::Complete, 0, "/zorvi/signaling/server/select.do", "udp"},
        ParseCase {"postWithBody",
                   "POST /room/user/add.do HTTP/1.1\r\nContent-Type: application/json\r\ncontent-length: 7\r\n\r\n"
                   "{\"a\":1}",
                   State::Complete, 0, "/room/user/add.do", "", "{\"a\":1}"},
        ParseCase {"bytesPastTheBodyIgnored", "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET / HTTP/1.1\r\n\r\n",
                   State::Complete, 0, "/x", "", "ab"},
        ParseCase {"bareNewlinesAfterABlankLine", "\r\nGET /assist/ok.do HTTP/1.0\n\n", State::Complete, 0,
                   "/assist/ok.do"},
        ParseCase {"percentDecoded", "GET /a%2Fb%zz?x=1&transport=u%64p+1 HTTP/1.1\r\n\r\n", State::Complete, 0,
                   "/a/b%zz", "udp 1"},
        ParseCase {"bodyToCome", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", State::NeedMore},
        ParseCase {"headToCome", "GET /x HTTP/1.1\r\nHost: a\r\n", State::NeedMore},
        ParseCase {"noVersion", "GET /x\r\n\r\n", State::Failed, 400},
        ParseCase {"targetNotAPath", "GET http://a/x HTTP/1.1\r\n\r\n", State::Failed, 400},
        ParseCase {"otherVersion", "GET /x HTTP/2.0\r\n\r\n", State::Failed, 505},
        ParseCase {"headerWithoutColon", "GET /x HTTP/1.1\r\nno colon here\r\n\r\n", State::Failed, 400},
        ParseCase {"foldedHeader", "GET /x HTTP/1.1\r\nA: b\r\n c\r\n\r\n", State::Failed, 400},
        ParseCase {"chunkedBody", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Failed, 501},
        ParseCase {"bodyOverTheLimit", "POST /x HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", State::Failed, 413},
        ParseCase {"hugeLength", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::Failed,
                   413},
        ParseCase {"lengthNoNumber", "POST /x HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", State::Failed, 400},
        ParseCase {"twoLengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", State::Failed,
                   400},
        ParseCase {"headOverTheLimit",
                   "GET /x HTTP/1.1\r\nA: " + std::string(HttpRequestParser::maxHeadBytes, 'a') + "\r\n\r\n",
                   State::Failed, 431},
        ParseCase {"endlessHead", "GET /x HTTP/1.1\r\nA: " + std::string(HttpRequestParser::maxHeadBytes, 'a'),
                   State::Failed, 431}),
    [](const auto &info) { return std::string(info.param.name); });

// A client that asks to be told before it sends its body is told once its
// head is read, and no longer once the body came.
TEST(HttpRequestParserContinue, IsAwaitedBetweenTheHeadAndTheBody)
{
    HttpRequestParser parser(kMaxBodyBytes);
    parser.feed("POST /v1/clientproducer/pushdata HTTP/1.1\r\nExpect: 100-continue\r\n");
    // The Expect header is in, but no blank line has ended the head yet.
    EXPECT_FALSE(parser.awaitsContinue());
    parser.feed("Content-Length: 4\r\n\r\n");
    EXPECT_TRUE(parser.awaitsContinue());
    // These four bytes fill the announced Content-Length.
    EXPECT_EQ(parser.feed("logs"), State::Complete);
    EXPECT_FALSE(parser.awaitsContinue());
}

} // namespace
