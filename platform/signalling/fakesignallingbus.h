#pragma once

#include "signallingservice.h"

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class FakeSignallingService;

// An in-process signalling service for tests: the fakes made by one bus log
// in, join channels and reach each other through it. Callbacks run on the
// bus's own thread, like the real service's. A message sent to a channel is
// delivered to every member of it, the sender included. The bus outlives the
// fakes it made.
class FakeSignallingBus
{
public:
    FakeSignallingBus();
    ~FakeSignallingBus();
    FakeSignallingBus(const FakeSignallingBus &) = delete;
    FakeSignallingBus &operator=(const FakeSignallingBus &) = delete;

    std::unique_ptr<FakeSignallingService> createService();

    // The uid the bus gives an account: stable for the bus's life.
    quint32 uidOf(const QByteArray &account);
    QByteArrayList channelMembers(const QByteArray &channel);
    // Waits until no callback is due now or running; false on time-out.
    bool waitIdle(int timeoutMs = 10000);

private:
    friend class FakeSignallingService;
    using Clock = std::chrono::steady_clock;

    struct Member
    {
        FakeSignallingService *service = nullptr;
        SignallingCallback *callback = nullptr;
        QByteArray account;
        quint32 uid = 0;
        bool loggedIn = false;
        std::set<QByteArray> channels;
    };

    // Runs task on the bus thread after delayMs; tasks due at the same time run in order.
    void post(std::function<void()> task, int delayMs = 0);
    void postLocked(std::function<void()> task, int delayMs = 0); // m_mutex held
    Member *memberLocked(int memberId); // null once released; m_mutex held
    // Runs fn with the member's callback, unless the member is gone or has none.
    void deliver(int memberId, const std::function<void(SignallingCallback *)> &fn);
    void postTo(int memberId, std::function<void(SignallingCallback *)> fn, int delayMs = 0);
    void postToChannel(const QByteArray &channel, int exceptId, std::function<void(SignallingCallback *)> fn,
                       int delayMs = 0);
    // Removes a member from one channel (or all, when channel is empty) and
    // tells the others; m_mutex held.
    void leaveLocked(int memberId, const QByteArray &channel, bool tellOthers);
    void run();

    std::mutex m_mutex; // members, channels and the task queue
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::multimap<std::pair<Clock::time_point, quint64>, std::function<void()>> m_tasks;
    quint64 m_taskSeq = 0;
    bool m_running = false;
    bool m_stop = false;
    std::map<int, Member> m_members;
    int m_nextMemberId = 1;
    QHash<QByteArray, quint32> m_uids;
    // Held while a callback runs, so release() can wait for it; recursive
    // because a callback may call back into its service.
    std::recursive_mutex m_deliveryMutex;
    std::thread m_thread;
};

// One client's view of the bus. Records every call, and lets a test choose
// what happens to its next logins, joins and sends.
class FakeSignallingService : public SignallingService
{
public:
    struct LoginCall
    {
        QByteArray appId;
        QByteArray account;
        QByteArray token;
        quint32 uid = 0;
        QByteArray deviceId;
        int retryTimeSec = 0;
        int retryCount = 0;
    };
    struct SentMessage
    {
        QByteArray channel;
        QByteArray message;
        QByteArray messageId;
        std::chrono::steady_clock::time_point at {}; // when it was handed to the fake
    };

    ~FakeSignallingService() override;

    void setCallback(SignallingCallback *callback) override;
    void login(const QByteArray &appId, const QByteArray &account, const QByteArray &token, quint32 uid,
               const QByteArray &deviceId, int retryTimeSec, int retryCount) override;
    void logout() override;
    void channelJoin(const QByteArray &channel) override;
    void channelLeave(const QByteArray &channel) override;
    void messageChannelSend(const QByteArray &channel, const QByteArray &message, const QByteArray &messageId) override;
    void release() override;

    // What was called, in order: "setCallback", "login <account>", "logout",
    // "channelJoin <channel>", "channelLeave <channel>", "messageChannelSend <id>", "release".
    QStringList calls() const;
    QList<LoginCall> loginCalls() const;
    QList<SentMessage> sentMessages() const;

    // What happens to the next n logins, joins or sends, in the order asked.
    void failNextLogins(int n, int ecode);
    void failNextJoins(int n, int ecode);
    void failNextSends(int n, int ecode); // sendError, nothing delivered
    void dropNextSends(int n); // lost: neither delivered nor answered
    void duplicateNextSends(int n); // delivered twice
    void reverseNextSends(int n); // held until all n are sent, then delivered last first
    void delayNextSends(int n, int delayMs); // delivered later; later sends overtake them
    // The send result is raised inside messageChannelSend, on the caller's thread.
    void setAnswerSendsInline(bool inlineAnswer);

    // Raises a callback on the bus thread, as the service would.
    void raise(std::function<void(SignallingCallback *)> fn, int delayMs = 0);

private:
    friend class FakeSignallingBus;
    enum class SendFate { Deliver, Fail, Drop, Duplicate, Reverse, Delay };
    struct Fate
    {
        SendFate kind = SendFate::Deliver;
        int value = 0; // error code or delay
    };

    FakeSignallingService(FakeSignallingBus *bus, int id);
    void record(const QString &call);
    void addFates(int n, SendFate kind, int value);
    void answerSend(const QByteArray &messageId, bool failed, int ecode, bool inlineAnswer);

    FakeSignallingBus *const m_bus;
    const int m_id;
    mutable std::mutex m_recordMutex; // everything below
    QStringList m_calls;
    QList<LoginCall> m_logins;
    QList<SentMessage> m_sent;
    std::deque<int> m_loginFailures;
    std::deque<int> m_joinFailures;
    std::deque<Fate> m_sendFates;
    QList<SentMessage> m_held;
    bool m_inlineAnswers = false;
    bool m_released = false;
};
