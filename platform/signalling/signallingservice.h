#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the signalling service tells its user. Every callback comes on a thread
// of the service's own (a send result may also come inside the send call);
// none comes after SignallingService::release has returned. The default bodies
// ignore the event, so a receiver overrides only what it answers.
class SignallingCallback
{
public:
    virtual ~SignallingCallback() = default;

    virtual void onReconnecting(quint32 retry) { Q_UNUSED(retry) }
    virtual void onReconnected(int fd) { Q_UNUSED(fd) }
    virtual void onLoginSuccess(quint32 uid, int fd)
    {
        Q_UNUSED(uid)
        Q_UNUSED(fd)
    }
    virtual void onLogout(int ecode) { Q_UNUSED(ecode) }
    virtual void onLoginFailed(int ecode) { Q_UNUSED(ecode) }
    virtual void onChannelJoined(const QByteArray &channel) { Q_UNUSED(channel) }
    virtual void onChannelJoinFailed(const QByteArray &channel, int ecode)
    {
        Q_UNUSED(channel)
        Q_UNUSED(ecode)
    }
    virtual void onChannelLeaved(const QByteArray &channel, int ecode)
    {
        Q_UNUSED(channel)
        Q_UNUSED(ecode)
    }
    virtual void onChannelUserJoined(const QByteArray &account, quint32 uid)
    {
        Q_UNUSED(account)
        Q_UNUSED(uid)
    }
    virtual void onChannelUserLeaved(const QByteArray &account, quint32 uid)
    {
        Q_UNUSED(account)
        Q_UNUSED(uid)
    }
    virtual void onMessageSendError(const QByteArray &messageId, int ecode)
    {
        Q_UNUSED(messageId)
        Q_UNUSED(ecode)
    }
    virtual void onMessageSendSuccess(const QByteArray &messageId) { Q_UNUSED(messageId) }
    virtual void onMessageChannelReceive(const QByteArray &channel, const QByteArray &account, quint32 uid,
                                         const QByteArray &message)
    {
        Q_UNUSED(channel)
        Q_UNUSED(account)
        Q_UNUSED(uid)
        Q_UNUSED(message)
    }
};

// The signalling service that carries classroom commands between the two
// clients of a lesson: one login, one channel, text messages to the channel.
// Texts are UTF-8 bytes. Every operation may be called from any thread and
// returns at once; its outcome arrives as a callback.
class SignallingService
{
public:
    // Error codes of the callbacks that the service itself raises.
    enum ErrorCode {
        NoError = 0,
        ErrorLinkDown = 1, // the service cannot be reached
        ErrorQueueFull = 2, // too many sends wait for the link to come back
        ErrorTokenInvalid = 101, // a login's token is unknown, or not for its account
        ErrorTokenExpired = 102, // a login's token is past its lifetime
        ErrorKicked = 103, // a second login of the same account took over
        ErrorNotLoggedIn = 104, // a channel operation or send without a login
        ErrorNotJoined = 105, // a send to a channel the login is not in (yet)
    };

    virtual ~SignallingService() = default;

    // The one receiver of the callbacks (null: none); replaces an earlier one.
    virtual void setCallback(SignallingCallback *callback) = 0;
    // The service spaces the attempts of one account by retryTimeSec / retryCount,
    // since its user logs in again as soon as an attempt fails.
    virtual void login(const QByteArray &appId, const QByteArray &account, const QByteArray &token, quint32 uid,
                       const QByteArray &deviceId, int retryTimeSec, int retryCount)
        = 0;
    virtual void logout() = 0;
    virtual void channelJoin(const QByteArray &channel) = 0;
    virtual void channelLeave(const QByteArray &channel) = 0;
    virtual void messageChannelSend(const QByteArray &channel, const QByteArray &message, const QByteArray &messageId)
        = 0;
    // Ends the service: no callback comes after it returns, later calls do nothing.
    virtual void release() = 0;
};
