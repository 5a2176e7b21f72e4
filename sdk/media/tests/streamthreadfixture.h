/*
 * Sets the stage for testing one publish or play thread at a time: a real media helper over the
 * fake engine, with a local back end and recorders for callbacks and log lines. SetUp prepares the
 * devices and the server route, starts the helper, waits for it and clears the engine's calls
 * last, so a test sees just what its thread did. A derived fixture owns the thread and must
 * release it in resetThread, which TearDown calls before the helper goes. The free functions build
 * the users, timings and server lists that tests pass in.
 */
#pragma once

#include "eventrecorder.h"
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "fakebackend.h"
#include "pollwait.h"
#include "sdkdoubles.h"
#include "services/sdkservices.h"
#include "vqmediabridge.h"
#include "vqmediacallback.h"
#include "vqmediahelper.h"
#include "vqmedialog.h"
#include "vqstreamtimings.h"
#include "vqstreamuser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace streamtest {

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return sdktest::waitFor(condition, timeoutMs);
}

// The exact bytes of a golden text beside the tests.
inline std::string golden(const std::string &name)
{
    // Binary mode keeps line ends as they are. A file that can't be opened gives an empty string,
    // not an error, so it shows up as a failed comparison.
    std::ifstream in(std::string(MEDIA_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every report as one line: "<event> <id> <values...>".
class RecordingCallback : public zorvi::VqMediaCallback, public sdktest::EventRecorder
{
public:
    // Called inside mediaFailed, before the line is recorded.
    std::function<std::string()> onFailed;

    void yuvData(const std::string &id, unsigned char *, int, int width, int height) override
    {
        record("frame " + id + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void mediaSuccess(const std::string &id) override { record("success " + id); }
    void mediaFailed(const std::string &id, const std::string &message, int code) override
    {
        // What the hook returns ends the line: id "7", message "no route", code 1001 and a hook
        // returning "up" give "failed 7 no route 1001 up". Without a hook the line stops at the
        // code.
        const std::string extra = onFailed ? " " + onFailed() : std::string();
        record("failed " + id + " " + message + " " + std::to_string(code) + extra);
    }
    void mediaDisconnect(const std::string &id) override { record("disconnect " + id); }
    void mediaConnect(const std::string &id) override { record("connect " + id); }
    void mediaInfo(const std::string &id, const std::string &text) override { record("info " + id + " " + text); }
    void mediaError(const std::string &id, const std::string &text) override { record("error " + id + " " + text); }
    void mediaReconnect(const std::string &id, const std::string &text) override
    {
        record("reconnect " + id + " " + text);
    }
    void mediaPlayQuit(const std::string &id) override { record("quit " + id); }
    void mediaStatus(const std::string &id, int a, int b, int c, int d) override
    {
        record("status " + id + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " "
               + std::to_string(d));
    }
    void mediaRemoteVolumeLevel(const std::string &id, int level) override
    {
        record("volume " + id + " " + std::to_string(level));
    }
    void mediaFrameSize(const std::string &id, int width, int height, int fps) override
    {
        // For example "size 7 640x480 15".
        record("size " + id + " " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(fps));
    }
};

// The media log's lines of one source file.
class LogLines : public zorvi::VqMediaLogListener, public sdktest::EventRecorder
{
public:
    explicit LogLines(std::string file)
        : m_file(std::move(file))
    {
        // The log is shared by the whole process and keeps a pointer to this object, so the
        // destructor has to take it out again. m_file is already set here, as lines may arrive
        // from now on.
        zorvi::VqMediaLog::instance().setListener(this);
    }
    ~LogLines() { zorvi::VqMediaLog::instance().clearListener(); }
    void log(int, const std::string &file, int, const std::string &, const std::string &text) override
    {
        // The name must match in full, folder included, as in "private/vqcamerathread".
        if (file == m_file)
            record(text);
    }

private:
    std::string m_file;
};

inline zorvi::VqStreamUser testUser()
{
    zorvi::VqStreamUser user;
    user.loginUserId = "login-7";
    user.memberUserId = "member-7";
    // A bare quote would end a JSON string early, so this name shows whether text built from the
    // user escapes it.
    user.userName = "Ann \"A\"";
    user.roomId = "room-1";
    user.roomName = "Maths";
    user.role = 2;
    user.sessionId = "session-9";
    user.mediaKey = "key-9";
    user.clientType = "Debian GNU/Linux 12";
    return user;
}

// Short pauses; the waits that must end on a stop never end by themselves.
inline zorvi::VqStreamTimings shortTimings()
{
    zorvi::VqStreamTimings timings;
    timings.userIdPollMs = 5;
    // Four polls of 5 ms: waiting for a server comes to about 20 ms.
    timings.serverPollMs = 5;
    timings.serverPolls = 4;
    timings.waitPollMs = 5;
    timings.failedServerPauseMs = 5;
    timings.reconnectPauseMs = 20;
    timings.invalidProfilePauseMs = 5;
    timings.cameraSwitchPauseMs = 5;
    // The two differ, so a test can tell the play check from the publish check by its time.
    timings.playExistMs = 300;
    timings.publishExistMs = 450;
    return timings;
}

// Ports count up from 8000 in list order: {"a", "b"} gives a:8000 and b:8001, so even a repeated
// address makes a distinct server. No addresses give an empty list.
inline std::list<zorvi::MediaServer> servers(std::initializer_list<const char *> ips)
{
    std::list<zorvi::MediaServer> list;
    int port = 8000;
    for (const char *ip : ips)
        list.push_back({ip, port++});
    return list;
}

// A media helper over the fake engine with two devices of each kind, the
// SDK log's entries recorded, and the media servers' fetch pointed at a
// local back end.
class StreamThreadFixture : public testing::Test
{
protected:
    // The name of the source file whose log lines the test wants to compare.
    explicit StreamThreadFixture(const char *logFile)
        : logs(logFile)
    { }

    void SetUp() override
    {
        // The shared services hold a plain pointer to this member, which is why TearDown sets it
        // back to null.
        zorvi::sdkServices().setDiagnostics(&diagnostics);
        engine.setCameras({{"usb#vid_1234&pid_5678", "Cam A"}, {"usb#vid_0001&pid_0002", "Cam B"}});
        // Cam A's id holds 1234 and 5678 and matches this row; Cam B's doesn't, so one camera
        // needs unlocking and the other not.
        engine.setCameraUnlockTable({{{"1234"}, "5678", 11, 22}});
        engine.setMicrophones({{"mic-a", "Mic A"}, {"mic-b", "Mic B"}});
        engine.setSpeakers({{"spk-a", "Speaker A"}, {"spk-b", "Speaker B"}});
        helper = std::make_unique<zorvi::VqMediaHelper>(engine, bridge, audio);
        // Both the address and the route must be set before initSdk, so that a fetch during
        // start-up goes to the local back end and finds a reply.
        helper->servers().setServerAddr(backend.baseUrl());
        backend.setRoute(sdktest::paths::serverGroup, {200, R"({"Code":0})"});
        helper->initSdk("zorvi");
        // A failed assertion leaves SetUp and skips the test body, but TearDown still runs, so
        // resetThread must cope with a thread that was never made.
        ASSERT_TRUE(waitFor([this] { return helper->isStartUpDone(); }));
        // Enumerated now, so the lists take no engine calls later.
        helper->getCameraList();
        helper->getMicList();
        helper->getSoundList();
        if (userIdSet()) {
            // The same login id as in testUser.
            helper->setMediaUser("zorvi login-7 2");
            ASSERT_TRUE(waitFor([this] { return helper->isUserIdSet(); }));
        }
        engine.clearCalls();
    }
    void TearDown() override
    {
        // The thread uses the helper, so it goes first.
        resetThread();
        helper.reset();
        zorvi::sdkServices().setDiagnostics(nullptr);
    }
    // Override to return false for a test that starts while the user id is still missing.
    virtual bool userIdSet() const { return true; }
    virtual void resetThread() = 0;

    // The args of the n-th call of that name.
    std::vector<std::string> argsOf(const std::string &name, int n = 0) const
    {
        // Counts from 0, and just the calls of that name: with calls A, B, A, asking for A with n
        // = 1 gives the last one. No such call gives an empty list, the same as a call without
        // arguments.
        int seen = 0;
        for (const FakeAveCall &call : engine.calls()) {
            if (call.name == name && seen++ == n)
                return call.args;
        }
        return {};
    }

    // The first member, so it is built before the helper and the engine and destroyed after them.
    LogLines logs;
    sdktest::FakeDiagnosticsLog diagnostics;
    sdktest::FakeBackend backend;
    FakeAveEngine engine;
    zorvi::VqMediaBridge bridge;
    FakeAudioEndpoints audio;
    RecordingCallback callback;
    std::unique_ptr<zorvi::VqMediaHelper> helper;
};

} // namespace streamtest
