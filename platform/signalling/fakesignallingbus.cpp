#include "fakesignallingbus.h"

FakeSignallingBus::FakeSignallingBus()
    : m_thread([this] { run(); })
{ }

FakeSignallingBus::~FakeSignallingBus()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

std::unique_ptr<FakeSignallingService> FakeSignallingBus::createService()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextMemberId++;
    std::unique_ptr<FakeSignallingService> service(new FakeSignallingService(this, id));
    m_members[id].service = service.get();
    return service;
}

quint32 FakeSignallingBus::uidOf(const QByteArray &account)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_uids.find(account);
    if (found == m_uids.end())
        found = m_uids.insert(account, quint32(1001 + m_uids.size()));
    return found.value();
}

QByteArrayList FakeSignallingBus::channelMembers(const QByteArray &channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArrayList accounts;
    for (const auto &[id, member] : m_members) {
        if (member.channels.count(channel))
            accounts << member.account;
    }
    return accounts;
}

bool FakeSignallingBus::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return !m_running && (m_tasks.empty() || m_tasks.begin()->first.first > Clock::now());
    });
}

void FakeSignallingBus::post(std::function<void()> task, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    postLocked(std::move(task), delayMs);
}

void FakeSignallingBus::postLocked(std::function<void()> task, int delayMs)
{
    m_tasks.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(delayMs), m_taskSeq++), std::move(task));
    m_wake.notify_all();
}

FakeSignallingBus::Member *FakeSignallingBus::memberLocked(int memberId)
{
    const auto found = m_members.find(memberId);
    return found == m_members.end() ? nullptr : &found->second;
}

void FakeSignallingBus::deliver(int memberId, const std::function<void(SignallingCallback *)> &fn)
{
    std::lock_guard<std::recursive_mutex> delivery(m_deliveryMutex);
    SignallingCallback *callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_members.find(memberId);
        if (found != m_members.end())
            callback = found->second.callback;
    }
    if (callback)
        fn(callback);
}

void FakeSignallingBus::postTo(int memberId, std::function<void(SignallingCallback *)> fn, int delayMs)
{
    post([this, memberId, fn = std::move(fn)] { deliver(memberId, fn); }, delayMs);
}

void FakeSignallingBus::postToChannel(const QByteArray &channel, int exceptId,
                                      std::function<void(SignallingCallback *)> fn, int delayMs)
{
    // Whoever is in the channel when the task runs gets it.
    post(
        [this, channel, exceptId, fn = std::move(fn)] {
            std::vector<int> ids;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const auto &[id, member] : m_members) {
                    if (id != exceptId && member.channels.count(channel))
                        ids.push_back(id);
                }
            }
            for (int id : ids)
                deliver(id, fn);
        },
        delayMs);
}

void FakeSignallingBus::leaveLocked(int memberId, const QByteArray &channel, bool tellOthers)
{
    Member *found = memberLocked(memberId);
    if (!found)
        return;
    Member &member = *found;
    std::vector<QByteArray> left;
    if (channel.isEmpty()) {
        left.assign(member.channels.begin(), member.channels.end());
        member.channels.clear();
    } else if (member.channels.erase(channel)) {
        left.push_back(channel);
    }
    if (!tellOthers)
        return;
    const QByteArray account = member.account;
    const quint32 uid = member.uid;
    for (const QByteArray &name : left) {
        for (const auto &[id, other] : m_members) {
            if (id != memberId && other.channels.count(name)) {
                const int otherId = id;
                postLocked([this, otherId, account, uid] {
                    deliver(otherId, [&](SignallingCallback *cb) { cb->onChannelUserLeaved(account, uid); });
                });
            }
        }
    }
}

void FakeSignallingBus::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        const auto now = Clock::now();
        if (m_tasks.empty() || m_tasks.begin()->first.first > now) {
            m_idle.notify_all();
            if (m_tasks.empty())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, m_tasks.begin()->first.first);
            continue;
        }
        auto task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        m_running = true;
        lock.unlock();
        task();
        lock.lock();
        m_running = false;
    }
}

FakeSignallingService::FakeSignallingService(FakeSignallingBus *bus, int id)
    : m_bus(bus)
    , m_id(id)
{ }

FakeSignallingService::~FakeSignallingService()
{
    release();
}

void FakeSignallingService::record(const QString &call)
{
    m_calls << call;
}

void FakeSignallingService::setCallback(SignallingCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        record(QStringLiteral("setCallback"));
    }
    std::lock_guard<std::mutex> lock(m_bus->m_mutex);
    if (auto *member = m_bus->memberLocked(m_id))
        member->callback = callback;
}

void FakeSignallingService::login(const QByteArray &appId, const QByteArray &account, const QByteArray &token,
                                  quint32 uid, const QByteArray &deviceId, int retryTimeSec, int retryCount)
{
    int failure = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        record(QStringLiteral("login ") + QString::fromUtf8(account));
        m_logins << LoginCall {appId, account, token, uid, deviceId, retryTimeSec, retryCount};
        if (!m_loginFailures.empty()) {
            failure = m_loginFailures.front();
            m_loginFailures.pop_front();
        }
    }
    if (failure) {
        m_bus->postTo(m_id, [failure](SignallingCallback *cb) { cb->onLoginFailed(failure); });
        return;
    }
    const quint32 given = m_bus->uidOf(account);
    std::lock_guard<std::mutex> lock(m_bus->m_mutex);
    // A second login of the account takes over: the first one is logged out.
    for (auto &[id, other] : m_bus->m_members) {
        if (id == m_id || !other.loggedIn || other.account != account)
            continue;
        other.loggedIn = false;
        m_bus->leaveLocked(id, QByteArray(), true);
        const int otherId = id;
        m_bus->postLocked(
            [this, otherId] { m_bus->deliver(otherId, [](SignallingCallback *cb) { cb->onLogout(ErrorKicked); }); });
    }
    auto *member = m_bus->memberLocked(m_id);
    if (!member)
        return;
    member->account = account;
    member->uid = given;
    member->loggedIn = true;
    m_bus->postLocked(
        [this, given] { m_bus->deliver(m_id, [given](SignallingCallback *cb) { cb->onLoginSuccess(given, 0); }); });
}

void FakeSignallingService::logout()
{
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        record(QStringLiteral("logout"));
    }
    {
        std::lock_guard<std::mutex> lock(m_bus->m_mutex);
        if (auto *member = m_bus->memberLocked(m_id))
            member->loggedIn = false;
        m_bus->leaveLocked(m_id, QByteArray(), true);
    }
    m_bus->postTo(m_id, [](SignallingCallback *cb) { cb->onLogout(NoError); });
}

void FakeSignallingService::channelJoin(const QByteArray &channel)
{
    int failure = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        record(QStringLiteral("channelJoin ") + QString::fromUtf8(channel));
        if (!m_joinFailures.empty()) {
            failure = m_joinFailures.front();
            m_joinFailures.pop_front();
        }
    }
    QByteArray account;
    quint32 uid = 0;
    {
        std::lock_guard<std::mutex> lock(m_bus->m_mutex);
        auto *member = m_bus->memberLocked(m_id);
        if (!member)
            return;
        if (!member->loggedIn && !failure)
            failure = ErrorNotLoggedIn;
        if (!failure)
            member->channels.insert(channel);
        account = member->account;
        uid = member->uid;
    }
    if (failure) {
        m_bus->postTo(m_id, [channel, failure](SignallingCallback *cb) { cb->onChannelJoinFailed(channel, failure); });
        return;
    }
    m_bus->postTo(m_id, [channel](SignallingCallback *cb) { cb->onChannelJoined(channel); });
    m_bus->postToChannel(channel, m_id,
                         [account, uid](SignallingCallback *cb) { cb->onChannelUserJoined(account, uid); });
}

void FakeSignallingService::channelLeave(const QByteArray &channel)
{
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        record(QStringLiteral("channelLeave ") + QString::fromUtf8(channel));
    }
    bool wasMember = false;
    {
        std::lock_guard<std::mutex> lock(m_bus->m_mutex);
        const auto *member = m_bus->memberLocked(m_id);
        wasMember = member && member->channels.count(channel) > 0;
        m_bus->leaveLocked(m_id, channel, true);
    }
    if (wasMember)
        m_bus->postTo(m_id, [channel](SignallingCallback *cb) { cb->onChannelLeaved(channel, NoError); });
}

void FakeSignallingService::messageChannelSend(const QByteArray &channel, const QByteArray &message,
                                               const QByteArray &messageId)
{
    Fate fate;
    bool inlineAnswer = false;
    QList<SentMessage> toDeliver;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        record(QStringLiteral("messageChannelSend ") + QString::fromUtf8(messageId));
        m_sent << SentMessage {channel, message, messageId, std::chrono::steady_clock::now()};
        if (!m_sendFates.empty()) {
            fate = m_sendFates.front();
            m_sendFates.pop_front();
        }
        inlineAnswer = m_inlineAnswers;
        if (fate.kind == SendFate::Reverse) {
            m_held.prepend(SentMessage {channel, message, messageId, {}});
            if (m_sendFates.empty() || m_sendFates.front().kind != SendFate::Reverse)
                toDeliver.swap(m_held);
        }
    }
    QByteArray account;
    quint32 uid = 0;
    bool member = false;
    {
        std::lock_guard<std::mutex> lock(m_bus->m_mutex);
        if (const auto *self = m_bus->memberLocked(m_id)) {
            account = self->account;
            uid = self->uid;
            member = self->loggedIn && self->channels.count(channel);
        }
    }
    if (!member) {
        answerSend(messageId, true, ErrorNotLoggedIn, inlineAnswer);
        return;
    }
    const auto deliverOnce = [&](const SentMessage &sent, int delayMs) {
        m_bus->postToChannel(
            sent.channel, 0,
            [sent, account, uid](SignallingCallback *cb) {
                cb->onMessageChannelReceive(sent.channel, account, uid, sent.message);
            },
            delayMs);
    };
    const SentMessage sent {channel, message, messageId, {}};
    switch (fate.kind) {
    case SendFate::Deliver:
        deliverOnce(sent, 0);
        break;
    case SendFate::Fail:
        answerSend(messageId, true, fate.value, inlineAnswer);
        return;
    case SendFate::Drop:
        return;
    case SendFate::Duplicate:
        deliverOnce(sent, 0);
        deliverOnce(sent, 0);
        break;
    case SendFate::Reverse:
        for (const SentMessage &held : toDeliver)
            deliverOnce(held, 0);
        break;
    case SendFate::Delay:
        deliverOnce(sent, fate.value);
        break;
    }
    answerSend(messageId, false, NoError, inlineAnswer);
}

void FakeSignallingService::answerSend(const QByteArray &messageId, bool failed, int ecode, bool inlineAnswer)
{
    auto answer = [messageId, failed, ecode](SignallingCallback *cb) {
        if (failed)
            cb->onMessageSendError(messageId, ecode);
        else
            cb->onMessageSendSuccess(messageId);
    };
    if (inlineAnswer)
        m_bus->deliver(m_id, answer);
    else
        m_bus->postTo(m_id, answer);
}

void FakeSignallingService::release()
{
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (m_released)
            return;
        m_released = true;
        record(QStringLiteral("release"));
    }
    // Waits for a callback in flight; none starts after the member is gone.
    std::lock_guard<std::recursive_mutex> delivery(m_bus->m_deliveryMutex);
    std::lock_guard<std::mutex> lock(m_bus->m_mutex);
    m_bus->leaveLocked(m_id, QByteArray(), true);
    m_bus->m_members.erase(m_id);
}

QStringList FakeSignallingService::calls() const
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_calls;
}

QList<FakeSignallingService::LoginCall> FakeSignallingService::loginCalls() const
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_logins;
}

QList<FakeSignallingService::SentMessage> FakeSignallingService::sentMessages() const
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_sent;
}

void FakeSignallingService::failNextLogins(int n, int ecode)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_loginFailures.insert(m_loginFailures.end(), size_t(qMax(n, 0)), ecode);
}

void FakeSignallingService::failNextJoins(int n, int ecode)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_joinFailures.insert(m_joinFailures.end(), size_t(qMax(n, 0)), ecode);
}

void FakeSignallingService::addFates(int n, SendFate kind, int value)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_sendFates.insert(m_sendFates.end(), size_t(qMax(n, 0)), Fate {kind, value});
}

void FakeSignallingService::failNextSends(int n, int ecode)
{
    addFates(n, SendFate::Fail, ecode);
}

void FakeSignallingService::dropNextSends(int n)
{
    addFates(n, SendFate::Drop, 0);
}

void FakeSignallingService::duplicateNextSends(int n)
{
    addFates(n, SendFate::Duplicate, 0);
}

void FakeSignallingService::reverseNextSends(int n)
{
    addFates(n, SendFate::Reverse, 0);
}

void FakeSignallingService::delayNextSends(int n, int delayMs)
{
    addFates(n, SendFate::Delay, delayMs);
}

void FakeSignallingService::setAnswerSendsInline(bool inlineAnswer)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_inlineAnswers = inlineAnswer;
}

void FakeSignallingService::raise(std::function<void(SignallingCallback *)> fn, int delayMs)
{
    m_bus->postTo(m_id, std::move(fn), delayMs);
}
