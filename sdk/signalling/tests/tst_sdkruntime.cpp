#include "sdkdoubles.h"

#include "sdkruntime.h"
#include "services/sdkservices.h"
#include "v3/manager/chatmanager.h"
#include "v3/manager/connectmanager.h"
#include "v3/manager/pkgmanager.h"
#include "v3/manager/rpcmanager.h"
#include "v3/manager/secret/netmanager.h"
#include "v3/manager/statusmanager.h"
#include "v3/manager/streammanager.h"
#include "v3/manager/usermanager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace zorvi;

namespace {

struct LineCase
{
    const char *name;
    const char *file;
    int line;
    const char *function;
    std::string msg;
    std::string text;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogLineText : public testing::TestWithParam<LineCase>
{
};

TEST_P(LogLineText, IsOneLineWithTheFourParts)
{
    const LineCase &c = GetParam();
    EXPECT_EQ(logLineText(c.file, c.line, c.function, c.msg), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLineText,
    testing::Values(LineCase {"Full", "chatmanager", 42, "zorvi::ChatManager::sendBroadcastChat", "sent",
                              "file:chatmanager line:42 function:zorvi::ChatManager::sendBroadcastChat msg:sent\n"},
                    LineCase {"ZeroAndEmpty", "/src/a.cpp", 0, "", "", "file:/src/a.cpp line:0 function: msg:\n"},
                    LineCase {"NullTexts", nullptr, -7, nullptr, "m", "file: line:-7 function: msg:m\n"}),
    [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

class Collect : public LogListener
{
public:
    void onLogReceive(const Log &log) override
    {
        lines.push_back(log.getLog());
        codes += log.getCode() + log.getLevel() + log.getLength();
    }
    std::vector<std::string> lines;
    int codes = 0;
};

TEST(SdkRuntime, NothingReachesListenersBeforeInitialisation)
{
    SdkRuntime runtime;
    EXPECT_EQ(runtime.registry().logListeners, nullptr);
    runtime.log("f", 1, "g", "before"); // goes nowhere, fails nothing
    runtime.initManagers("key", {7, 2});
    Collect listener;
    runtime.registry().logListeners.load()->addListener(&listener);
    runtime.log("f", 2, "g", "after");
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_EQ(listener.lines.front(), "file:f line:2 function:g msg:after\n");
    EXPECT_EQ(listener.codes, 0);
}

TEST(SdkRuntime, Utf8ReachesTheListenerUnchanged)
{
    SdkRuntime runtime;
    runtime.initManagers("key", {7, 2});
    Collect listener;
    runtime.registry().logListeners.load()->addListener(&listener);
    const std::string text = "\xe4\xbd\xa0\xe5\xa5\xbd \xc3\xa9";
    runtime.log("f", 1, "g", text);
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_EQ(listener.lines.front(), "file:f line:1 function:g msg:" + text + "\n");
}

TEST(SdkRuntime, ModeOtherThanTwoKeepsTheValuesAndCreatesNothing)
{
    SdkRuntime runtime;
    EXPECT_EQ(runtime.loginVersionCode(), 6);
    runtime.initManagers("the key", {7, 1});
    EXPECT_EQ(runtime.appKey(), "the key");
    EXPECT_EQ(runtime.loginVersionCode(), 7);
    EXPECT_EQ(runtime.registry().logListeners, nullptr);
    EXPECT_EQ(runtime.registry().connectCalls, nullptr);
}

// The managers are built with the process's server discovery unless a test
// puts its own in place.
TEST(SdkRuntime, ModeTwoCreatesTheManagers)
{
    EXPECT_EQ(&sdkServices().servers(), static_cast<ServerState *>(&NetManager::getInstance()));
    sdktest::FakeServerState servers;
    sdkServices().setServers(&servers);
    {
        SdkRuntime runtime;
        runtime.initManagers("key", {7, 2});
        auto *calls = dynamic_cast<ConnectManager *>(runtime.registry().connectCalls);
        ASSERT_NE(calls, nullptr);
        EXPECT_EQ(static_cast<ConnectManager *>(runtime.registry().connectEvents), calls);
        auto *chat = dynamic_cast<ChatManager *>(runtime.registry().chatCalls);
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(static_cast<ChatManager *>(runtime.registry().chatEvents), chat);
        auto *users = dynamic_cast<UserManager *>(runtime.registry().userCalls);
        ASSERT_NE(users, nullptr);
        EXPECT_EQ(static_cast<UserManager *>(runtime.registry().userEvents), users);
        auto *rpc = dynamic_cast<RpcManager *>(runtime.registry().rpcCalls);
        ASSERT_NE(rpc, nullptr);
        EXPECT_EQ(static_cast<RpcManager *>(runtime.registry().rpcEvents), rpc);
        auto *pkg = dynamic_cast<PkgManager *>(runtime.registry().pkgCalls);
        ASSERT_NE(pkg, nullptr);
        EXPECT_EQ(static_cast<PkgManager *>(runtime.registry().pkgEvents), pkg);
        auto *stream = dynamic_cast<StreamManager *>(runtime.registry().streamCalls);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(static_cast<StreamManager *>(runtime.registry().streamEvents), stream);
        auto *status = dynamic_cast<StatusManager *>(runtime.registry().statusCalls);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(static_cast<StatusManager *>(runtime.registry().statusEvents), status);
    }
    sdkServices().setServers(nullptr);
}

TEST(SdkRuntime, SecondInitialisationIsRefused)
{
    SdkRuntime runtime;
    runtime.initManagers("first", {7, 2});
    LogListenerList *list = runtime.registry().logListeners;
    Collect listener;
    list->addListener(&listener);
    runtime.initManagers("second", {9, 2});
    EXPECT_EQ(runtime.registry().logListeners, list);
    EXPECT_EQ(runtime.appKey(), "first");
    EXPECT_EQ(runtime.loginVersionCode(), 7);
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_NE(listener.lines.front().find("refused"), std::string::npos);
}

} // namespace
