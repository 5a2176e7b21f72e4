#pragma once

#include "eventrecorder.h"

#include "vqmediasdk/chatlistener.h"
#include "vqmediasdk/connectlistener.h"
#include "vqmediasdk/loglistener.h"
#include "vqmediasdk/receiptlistener.h"
#include "vqmediasdk/status.h"
#include "vqmediasdk/statuslistener.h"
#include "vqmediasdk/stream.h"
#include "vqmediasdk/streamlistener.h"
#include "vqmediasdk/userlistener.h"

#include <functional>

#include <string>

namespace sdktest {

// Records "success", "success <result>", "error", "error <message>".
class RecordingReceipt : public zorvi::ReceiptListener, public EventRecorder
{
public:
    void onSuccess(const std::string &result) override { record("success " + result); }
    void onSuccess() override { record("success"); }
    void onError(const std::string &message) override { record("error " + message); }
    void onError() override { record("error"); }
};

// Records each report by name: "connected", "failed", "off", "package lost",
// "servers changed", "servers finished <n>", "disconnected".
class RecordingConnectListener : public zorvi::ConnectListener, public EventRecorder
{
public:
    void onSessionDisconnected() override { record("disconnected"); }
    void onSessionConnected() override { record("connected"); }
    void onSessionFailed() override { record("failed"); }
    void onSessionOff() override { record("off"); }
    void onSessionPackageLost() override { record("package lost"); }
    void onServerArrChanged() override { record("servers changed"); }
    void onServerArrFinshed(int count) override { record("servers finished " + std::to_string(count)); }
};

// Records "<message> from <sender's session id> <sender's nickname>".
class RecordingChatListener : public zorvi::ChatListener, public EventRecorder
{
public:
    void onChatReceive(const zorvi::Chat &chat) override
    {
        record(chat.getMessage() + " from " + chat.getSession_id() + " " + chat.userNickName());
    }
};

// Records "in <session>", "out <session>", "gone <session>", "changed
// <session> <old nickname> -> <new nickname>", "num <n>", "self disconnect",
// "self connect", "login result <0|1> <text>", "login end", "login", "logout",
// "login connect". onNotice, when set, runs first in onUserIn and
// onUserNumChanged (a listener calling back into the SDK).
class RecordingUserListener : public zorvi::UserListener, public EventRecorder
{
public:
    void onUserOut(const zorvi::User &user) override { record("out " + user.getSession_id()); }
    void onUserDisconnect(const zorvi::User &user) override { record("gone " + user.getSession_id()); }
    void onUserIn(const zorvi::User &user) override
    {
        if (onNotice)
            onNotice();
        record("in " + user.getSession_id());
    }
    void onUserChanged(const zorvi::User &previous, const zorvi::User &current) override
    {
        record("changed " + current.getSession_id() + " " + previous.userNickName() + " -> " + current.userNickName());
    }
    void onUserNumChanged(const zorvi::Num &count) override
    {
        if (onNotice)
            onNotice();
        record("num " + std::to_string(count.getValue()));
    }
    void onSelfDisconnect() override { record("self disconnect"); }
    void onSelfConnect() override { record("self connect"); }
    void onLoginResult(bool ok, const std::string &message) override
    {
        record(std::string("login result ") + (ok ? "1 " : "0 ") + message);
    }
    void onLoginEnd() override { record("login end"); }
    void onLogin() override { record("login"); }
    void onLogout() override { record("logout"); }
    void onLoginConnect() override { record("login connect"); }

    std::function<void()> onNotice;
};

// Records "add <status id> <tag> <extend>", "delete <status id> <tag>" and
// "update <previous id>/<previous extend> -> <current id> <tag> <extend>".
class RecordingStatusListener : public zorvi::StatusListener, public EventRecorder
{
public:
    void onStatusAdd(const zorvi::Status &status) override
    {
        record("add " + status.getStatus_id() + " " + status.getTag() + " " + status.getStatus_extend());
    }
    void onStatusUpdate(const zorvi::Status &previous, const zorvi::Status &current) override
    {
        record("update " + previous.getStatus_id() + "/" + previous.getStatus_extend() + " -> " + current.getStatus_id()
               + " " + current.getTag() + " " + current.getStatus_extend());
    }
    void onStatusDelete(const zorvi::Status &status) override
    {
        record("delete " + status.getStatus_id() + " " + status.getTag());
    }
};

// Records "created <stream id> <status id> <owner's nickname>", "destroyed
// <stream id> <status id>", "changed <stream id> <status id> <width>", "list
// <stream id> ..." and "ids <id> ...".
class RecordingStreamListener : public zorvi::StreamListener, public EventRecorder
{
public:
    void onStreamCreated(const zorvi::Stream &stream) override
    {
        record("created " + stream.getStreamId() + " " + stream.getStatus_id() + " " + stream.userNickName());
    }
    void onStreamDestroyed(const zorvi::Stream &stream) override
    {
        record("destroyed " + stream.getStreamId() + " " + stream.getStatus_id());
    }
    void onStreamChanged(const zorvi::Stream &stream) override
    {
        record("changed " + stream.getStreamId() + " " + stream.getStatus_id() + " "
               + std::to_string(stream.getVideoWidth()));
    }
    void onStreamList(const std::list<zorvi::Stream> &streams) override
    {
        std::string text = "list";
        for (const zorvi::Stream &stream : streams)
            text += " " + stream.getStreamId();
        record(text);
    }
    void onMediaIds(const std::list<unsigned> &ids) override
    {
        std::string text = "ids";
        for (unsigned id : ids)
            text += " " + std::to_string(id);
        record(text);
    }
};

// The messages of the SDK's log lines written from one source file, while it
// lives. Sets up the process's log listener list when it has none.
class LogCapture : public zorvi::LogListener, public EventRecorder
{
public:
    explicit LogCapture(std::string file);
    ~LogCapture() override;
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    void onLogReceive(const zorvi::Log &log) override;

private:
    std::string m_prefix;
};

} // namespace sdktest
