#include "fakebackend.h"
#include "frameserver.h"
#include "sdkdoubles.h"
#include "testcertificate.h"

#include "http/httpclient.h"
#include "http/managerurl.h"
#include "sdkconfig.h"
#include "services/httptrace.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <ostream>

using namespace zorvi;
using sdktest::FakeBackend;

namespace {

class HttpClientTest : public testing::Test
{
protected:
    void TearDown() override
    {
        sdkConfig().caFile.clear();
        HttpClient::getInstance().setProxy("", 0);
    }
    HttpClient &client = HttpClient::getInstance();
};

TEST_F(HttpClientTest, PostsTheBodyAsJson)
{
    FakeBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.setRoute("/room/chat/broadcast.do", {200, R"({"errorcode":0})"});
    const HttpResult result = client.postJson(backend.baseUrl() + "/room/chat/broadcast.do", R"({"a":1})", 5);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, 200);
    EXPECT_EQ(result.body, R"({"errorcode":0})");
    EXPECT_EQ(result.url, backend.baseUrl() + "/room/chat/broadcast.do");
    const auto requests = backend.requestsTo("/room/chat/broadcast.do");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().method, "POST");
    EXPECT_EQ(requests.front().body, R"({"a":1})");
    EXPECT_EQ(requests.front().contentType, "application/json;charset=UTF-8");
}

TEST_F(HttpClientTest, ErrorStatusWithABodyIsATransfer)
{
    FakeBackend backend;
    backend.setRoute("/x", {500, "<html>oops</html>"});
    const HttpResult result = client.postJson(backend.baseUrl() + "/x", "{}", 5);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.code, 500);
    EXPECT_EQ(result.body, "<html>oops</html>");
}

TEST_F(HttpClientTest, SlowReplyTimesOut)
{
    FakeBackend backend;
    backend.setRoute("/slow", {200, "{}", 0, FakeBackend::Mode::NoAnswer});
    const HttpResult result = client.postJson(backend.baseUrl() + "/slow", "{}", 1);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(result.code, 0);
}

TEST_F(HttpClientTest, DroppedConnectionFails)
{
    FakeBackend backend;
    backend.setRoute("/drop", {200, "{}", 0, FakeBackend::Mode::DropConnection});
    EXPECT_FALSE(client.get(backend.baseUrl() + "/drop", 5).ok);
}

TEST_F(HttpClientTest, ClosedPortCarriesLibcurlsCode)
{
    const HttpResult result
        = client.postJson("http://127.0.0.1:" + std::to_string(sdktest::closedLoopbackPort()) + "/x", "{}", 5);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_NE(result.toString().find(" curl code:7 code msg:"), std::string::npos);
    EXPECT_EQ(result.toString().rfind(" code:0 retrue:"), result.toString().size() - 15);
}

TEST_F(HttpClientTest, ProxyText)
{
    client.setProxy("10.1.2.3", 8080);
    EXPECT_EQ(client.proxy(), "http://10.1.2.3:8080");
    client.setProxy("", 8080);
    EXPECT_EQ(client.proxy(), "");
}

// A TLS failure is a failure, never a reason to fall back to plain http.
TEST_F(HttpClientTest, SelfSignedServerFailsVerificationUntilItsCertificateIsTrusted)
{
    sdktest::TestCertificate certificate;
    ASSERT_TRUE(certificate.isValid());
    FakeBackend backend(&certificate);
    ASSERT_TRUE(backend.isRunning());
    backend.setRoute("/secure", {200, R"({"errorcode":0})"});
    HttpClient::setUseHttps(false);

    const HttpResult refused = client.postJson(backend.baseUrl() + "/secure", "{}", 5);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.url.rfind("https://", 0), 0u);
    EXPECT_TRUE(backend.requests().empty());

    sdkConfig().caFile = certificate.certificateFile();
    const HttpResult trusted = client.postJson(backend.baseUrl() + "/secure", "{}", 5);
    EXPECT_TRUE(trusted.ok) << trusted.toString();
    EXPECT_EQ(trusted.body, R"({"errorcode":0})");
    EXPECT_EQ(backend.requests().size(), 1u);
}

struct SplitCase
{
    const char *name;
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class SplitString : public testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitString, KeepsEmptyPieces)
{
    EXPECT_EQ(splitString(GetParam().text, GetParam().separator), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitString,
                         testing::Values(SplitCase {"EmptyPieces", "a,,b,", ",", {"a", "", "b", ""}},
                                         SplitCase {"NoSeparator", "abc", ",", {"abc"}},
                                         SplitCase {"EmptyText", "", ",", {""}},
                                         SplitCase {"LongSeparator", "a|+^+|b", "|+^+|", {"a", "b"}},
                                         SplitCase {"EmptySeparator", "a,b", "", {"a,b"}}),
                         [](const testing::TestParamInfo<SplitCase> &info) { return info.param.name; });

TEST(ReplaceAll, SearchGoesOnAfterEachReplacement)
{
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("https://h/https:", "https:", "http:"), "http://h/http:");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("abc", "b", ""), "ac");
}

TEST(HttpTraceTest, ShowsOnlyTheMaskNeverTheToken)
{
    HttpTrace trace;
    trace.request_args = R"({"body":"x","other_than_session_ids":["tok-123"],"session_token":"tok-123",)"
                         R"("nested":{"organization_cipher":"app-key"}})";
    trace.request_type = "POST";
    trace.request_url = "https://h:1/room/pkg/broadcast.do";
    trace.http_code = 200;
    const std::string json = trace.toJson();
    EXPECT_EQ(json.find("tok-123"), std::string::npos) << json;
    EXPECT_EQ(json.find("app-key"), std::string::npos) << json;
    EXPECT_NE(json.find(R"(\"session_token\":\"***\")"), std::string::npos) << json;
    EXPECT_EQ(json.find("http_error"), std::string::npos);
    trace.http_error = "failed";
    EXPECT_NE(trace.toJson().find(R"("http_error":"failed")"), std::string::npos);
}

TEST(ManagerUrl, DefaultConfigurationUsesHttps)
{
    sdktest::FakeServerState servers;
    servers.setHttpHost("10.0.0.5");
    servers.setPorts(8081, 0, 0);
    EXPECT_EQ(SdkConfig().httpScheme, "https://");
    EXPECT_EQ(managerBaseUrl(servers).rfind("https://", 0), 0u);
    EXPECT_EQ(managerBaseUrl(servers), sdkConfig().httpScheme + "10.0.0.5:8081/");
}

} // namespace
