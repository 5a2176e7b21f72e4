#pragma once

#include "signallingservice.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <mutex>

class QThread;
class RelayConnection;

// The signalling service over a websocket to the lesson services' signalling
// relay: one JSON object per text message, named by "op". The link runs on a
// thread of its own, where every callback is raised. A lost link (closed, or
// silent past the limit) is reported as reconnecting and tried again with
// growing delays; once back it logs in again, reports reconnected and rejoins
// the channel. Sends made while the link is away wait for it (up to a bound).
class WebSocketSignallingService : public SignallingService
{
public:
    struct Options
    {
        int reconnectFirstDelayMs = 500;
        int reconnectMaxDelayMs = 8000;
        // The link's beat: a websocket ping goes out on each.
        int heartbeatIntervalMs = 2000;
        // A link (or an opening one) on which nothing at all was heard from
        // the relay this long is lost, as if it had closed: a hung relay, or
        // a path that drops every packet, keeps a socket open for minutes.
        int silenceLimitMs = 6000;
        int maxQueuedSends = 2000;
        qint64 maxIncomingMessageBytes = 1 << 20;
    };

    explicit WebSocketSignallingService(const QUrl &relayUrl, const Options &options);
    explicit WebSocketSignallingService(const QUrl &relayUrl);
    ~WebSocketSignallingService() override;

    void setCallback(SignallingCallback *callback) override;
    void login(const QByteArray &appId, const QByteArray &account, const QByteArray &token, quint32 uid,
               const QByteArray &deviceId, int retryTimeSec, int retryCount) override;
    void logout() override;
    void channelJoin(const QByteArray &channel) override;
    void channelLeave(const QByteArray &channel) override;
    void messageChannelSend(const QByteArray &channel, const QByteArray &message, const QByteArray &messageId) override;
    void release() override;

    // The pause between two login attempts of an account, from the retry time
    // and count given with them.
    static int loginPaceMs(int retryTimeSec, int retryCount);

private:
    template<typename Fn> void onLinkThread(Fn fn);
    void raise(const std::function<void(SignallingCallback *)> &fn);

    std::unique_ptr<QThread> m_thread;
    RelayConnection *m_link = nullptr; // lives on m_thread, deleted when it ends
    std::recursive_mutex m_callbackMutex; // held while a callback runs
    SignallingCallback *m_callback = nullptr;
    bool m_released = false;
};
