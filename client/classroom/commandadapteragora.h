#pragma once

#include "commandreassembler.h"
#include "growingpause.h"
#include "signallingservice.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

struct CommandAdapterOptions
{
    QByteArray appId; // the signalling vendor id; never logged
    QString pcInfo; // host and address, for the login's log line
    int pendingLimit = 20000; // commands waiting for the channel; the oldest go first
    int flushIntervalMs = 20;
    // The pauses before a failed message is sent again: the first, doubled
    // at each failure up to the longest.
    int resendFirstPauseMs = 250;
    int resendLongestPauseMs = 8000;
    CommandReassembler::Limits reassembly;
    std::function<qint64()> clockMs; // of reassembly; monotonic; a steady clock when empty

    // The deployment values from the user's settings.
    static CommandAdapterOptions fromSettings();
};

// Carries classroom commands over the signalling service: the login and the
// lesson's channel, the queue of outgoing commands flushed as one message
// every flush interval while the channel is joined, chunking, resends after a
// send error, and the receive path that turns the peer's messages back into
// commands. Lives on the GUI thread; sendCommand may be called from any
// thread; the service's callbacks run on its thread, and the signals emitted
// there reach GUI-thread receivers queued.
//
// A message that fails is sent again after a pause that grows with each of
// its failures: while the service says its link is away, for as long as the
// connection is wanted (newer commands wait behind it, so that the peer gets
// them in order); for any other refusal, at most kResends times.
class CommandAdapterAgora : public QObject, private SignallingCallback
{
    Q_OBJECT
public:
    static constexpr int kClassModule = 48;
    static constexpr int kClassOverAction = 17;
    // A message the service refuses for itself (not for its link) is sent
    // again at most this many times.
    static constexpr int kResends = 4;
    // The vendor marks guest accounts with this in the account name.
    static QLatin1String guestMarker() { return QLatin1String("_vodururaz"); }

    CommandAdapterAgora(std::unique_ptr<SignallingService> service, const CommandAdapterOptions &options,
                        QObject *parent = nullptr);
    ~CommandAdapterAgora() override;

    // Connection; GUI thread.
    void login(const QString &account, const QString &token);
    void doLogin();
    // The token every later login of the account uses (one renewed during
    // the lesson, or fresh after a refusal); starts no login.
    void setToken(const QString &token);
    void logout();
    void joinChannel(const QString &channel);
    void leaveChannel();
    void resetCallback();

    // Any thread. The class-over command goes out at once, ahead of the queue.
    void sendCommand(int moduleCode, int actionCode, const QString &payload);

    bool isJoined() const { return m_joined; }
    bool isReconnecting() const { return m_reconnecting; }
    bool isConnectionWanted() const { return m_requireConnecting; }
    quint32 ownUid() const { return m_ownUid; }
    int pendingCount();
    int sentCount() const;
    // Sent messages that wait for the link to be sent again.
    int linkWaitCount() const { return m_linkWaits; }
    int nextMessageId() const;
    quint32 batchCounter() const;

signals:
    void sigReconnecting();
    void sigReconnected();
    void sigLoginSuccess();
    void sigLogout();
    void sigLoginFailed(const QString &str); // never: a failed login is retried
    // A login refused for its token (unknown or expired) is not tried again
    // with it: the next attempt waits for setToken and doLogin.
    void sigLoginTokenRefused(int ecode);
    void sigJoinChannelSuccess();
    void sigJoinChannelFailed(const QString &str);
    void sigChannelLeaved();
    void sigChannelUserJoined();
    void sigChannelUserLeaved();
    void sigCommandReceived(uint moduleCode, uint actionCode, const QString &commond);
    void sigKicked();

private:
    struct SentEntry
    {
        QByteArray text;
        int resendsLeft = kResends; // for refusals of the message itself
        GrowingPause pause {0, 0}; // before each resend
        qint64 dueMs = -1; // when it is sent again; -1 while the service has it
        bool waitsForLink = false;
    };

    // Errors that say the link is away for a while, not that the message was refused.
    static bool isLinkTrouble(int ecode);

    void flushPending();
    void sendBatch(const QStringList &texts);
    // GUI thread: sends again what is due and waits for the next one.
    void resendDue();
    void armResendTimer();
    // Resends are paced on the steady clock, whatever clock reassembly takes.
    static qint64 steadyMs();
    void receiveText(quint32 senderUid, const QString &text);

    void onReconnecting(quint32 retry) override;
    void onReconnected(int fd) override;
    void onLoginSuccess(quint32 uid, int fd) override;
    void onLogout(int ecode) override;
    void onLoginFailed(int ecode) override;
    void onChannelJoined(const QByteArray &channel) override;
    void onChannelJoinFailed(const QByteArray &channel, int ecode) override;
    void onChannelLeaved(const QByteArray &channel, int ecode) override;
    void onChannelUserJoined(const QByteArray &account, quint32 uid) override;
    void onChannelUserLeaved(const QByteArray &account, quint32 uid) override;
    void onMessageSendError(const QByteArray &messageId, int ecode) override;
    void onMessageSendSuccess(const QByteArray &messageId) override;
    void onMessageChannelReceive(const QByteArray &channel, const QByteArray &account, quint32 uid,
                                 const QByteArray &message) override;

    const std::unique_ptr<SignallingService> m_service;
    const CommandAdapterOptions m_options;

    // std::mutex rather than QMutex throughout: ThreadSanitizer sees it.
    std::mutex m_pendingMutex; // the pending list
    QStringList m_pending;
    int m_droppedPending = 0;

    // Guards the sent list, the message ids, the batch counter and the channel.
    // Never held while the service is called: a send may answer at once.
    mutable std::mutex m_sendMutex;
    QHash<int, SentEntry> m_sent;
    // Entries of m_sent that wait for the link; new batches wait behind them.
    std::atomic<int> m_linkWaits {0};
    int m_nextMessageId = 1;
    quint32 m_batchCounter = 0;
    QString m_channel;

    std::mutex m_loginMutex; // account and token
    QString m_account;
    QString m_token;

    std::atomic<quint32> m_ownUid {0};
    std::atomic<bool> m_requireConnecting {false};
    std::atomic<bool> m_joined {false};
    std::atomic<bool> m_reconnecting {false};

    QTimer *m_flushTimer = nullptr;
    QTimer *m_resendTimer = nullptr;
    QFuture<void> m_sendJob; // GUI thread only
    CommandReassembler m_reassembler; // service thread only
};
