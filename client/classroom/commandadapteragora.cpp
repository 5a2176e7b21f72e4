/*
 * Drives the login, the channel membership and both timers of the adapter. A request from the GUI
 * thread stores what later steps need and calls the service; the answer comes back in a callback
 * on the service's thread, which updates the atomic flags first and then emits a signal. No
 * callback here joins the channel after a login: whoever hears sigLoginSuccess has to call
 * joinChannel. m_joined keeps the flush loop alive, and m_requireConnecting decides whether a
 * failed or lost login is started again. Each mutex is released before the service is called,
 * because an answer may come inside the call.
 */
#include "commandadapteragora.h"

#include "log/tavrolog.h"
#include "signallingsettings.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Attempts of one login as the vendor's service takes them: it spaces them
// over the retry time.
constexpr int kLoginRetryTimeSec = 60;
// Ten attempts in 60 s come to about one every 6 s.
constexpr int kLoginRetryCount = 10;

} // namespace

CommandAdapterOptions CommandAdapterOptions::fromSettings()
{
    // Fields not set here keep their defaults; pcInfo and clockMs stay empty, so reassembly runs
    // on steadyMs().
    CommandAdapterOptions options;
    options.appId = SignallingSettings::appId();
    options.pendingLimit = SignallingSettings::pendingLimit();
    options.reassembly.expiryMs = SignallingSettings::reassemblyExpiryMs();
    return options;
}

CommandAdapterAgora::CommandAdapterAgora(std::unique_ptr<SignallingService> service,
                                         const CommandAdapterOptions &options, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_options(options)
    , m_flushTimer(new QTimer(this))
    , m_resendTimer(new QTimer(this))
    , m_reassembler(options.reassembly)
{
    // Single shot, because armResendTimer sets it anew each time for the earliest due message.
    m_resendTimer->setSingleShot(true);
    connect(m_resendTimer, &QTimer::timeout, this, &CommandAdapterAgora::resendDue);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(m_options.flushIntervalMs);
    // One timer, restarted by every tick, so a join that comes while the loop
    // runs does not start a second loop.
    connect(m_flushTimer, &QTimer::timeout, this, [this] {
        // A tick that finds the channel gone does not restart the timer, which ends the loop; the
        // next join starts it again.
        if (m_joined)
            flushPending();
    });
    connect(this, &CommandAdapterAgora::sigJoinChannelSuccess, this, &CommandAdapterAgora::flushPending);
    // Set last, so that the first callback finds the timers and connections in place.
    m_service->setCallback(this);
}

CommandAdapterAgora::~CommandAdapterAgora()
{
    // No callback runs after this; a send job still running finds the service closed.
    m_service->release();
    m_joined = false;
    // The job's lambda uses this adapter, so the members must outlive it.
    m_sendJob.waitForFinished();
}

void CommandAdapterAgora::login(const QString &account, const QString &token)
{
    {
        std::lock_guard<std::mutex> lock(m_loginMutex);
        m_account = account;
        m_token = token;
    }
    TLOG_ACTION(QStringLiteral("login Agora Signal, account: %1, pc info: %2").arg(account, m_options.pcInfo));
    // Set before the service is called: onLoginFailed gives up when it finds this false.
    m_requireConnecting = true;
    m_reconnecting = false;
    doLogin();
}

void CommandAdapterAgora::doLogin()
{
    QString account, token;
    {
        // Copied under the lock, since doLogin also runs on the service's thread while setToken
        // may write. The lock must not span the service call: a failure answered at once would
        // enter doLogin again and block on the same mutex.
        std::lock_guard<std::mutex> lock(m_loginMutex);
        account = m_account;
        token = m_token;
    }
    TLOG_INFO(QStringLiteral("CommandAdapterAgora login:%1").arg(account));
    m_service->login(m_options.appId, account.toUtf8(), token.toUtf8(), 0, QByteArray(), kLoginRetryTimeSec,
                     kLoginRetryCount);
}

void CommandAdapterAgora::setToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_loginMutex);
    m_token = token;
}

void CommandAdapterAgora::logout()
{
    // Cleared before the service is told, so that the onLogout this causes does not log in again.
    m_requireConnecting = false;
    m_joined = false;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_sent.clear();
        // Goes to zero together with the list: the cleared entries can no longer count themselves
        // down, and flushPending sends nothing while this is above zero. Commands still in
        // m_pending are kept and go out after a later join.
        m_linkWaits = 0;
        m_nextMessageId = 0;
    }
    m_service->logout();
}

void CommandAdapterAgora::joinChannel(const QString &channel)
{
    TLOG_INFO(QStringLiteral("joinChannel"));
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_channel = channel;
    }
    m_service->channelJoin(channel.toUtf8());
}

void CommandAdapterAgora::leaveChannel()
{
    QString channel;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        channel = m_channel;
    }
    // Empty until the first joinChannel, so there is nothing to leave.
    if (!channel.isEmpty())
        m_service->channelLeave(channel.toUtf8());
}

void CommandAdapterAgora::resetCallback()
{
    m_service->setCallback(this);
}

int CommandAdapterAgora::pendingCount()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pending.size();
}

int CommandAdapterAgora::sentCount() const
{
    // Counts messages, not batches: a batch cut into three chunks adds three, and each stays until
    // it succeeds or is dropped.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_sent.size();
}

int CommandAdapterAgora::nextMessageId() const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_nextMessageId;
}

qint64 CommandAdapterAgora::steadyMs()
{
    // Starts at the first call, so only differences between readings mean something. Readings are
    // not negative, which leaves -1 free to mark a message that is not due.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

quint32 CommandAdapterAgora::batchCounter() const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_batchCounter;
}

void CommandAdapterAgora::onReconnecting(quint32 retry)
{
    m_reconnecting = true;
    TLOG_INFO(QStringLiteral("onReconnecting:%1").arg(retry));
    emit sigReconnecting();
}

void CommandAdapterAgora::onReconnected(int fd)
{
    m_reconnecting = false;
    TLOG_INFO(QStringLiteral("onReconnected:%1").arg(fd));
    emit sigReconnected();
}

void CommandAdapterAgora::onLoginSuccess(quint32 uid, int fd)
{
    Q_UNUSED(fd)
    TLOG_INFO(QStringLiteral("onLoginSuccess uid:%1").arg(uid));
    // Stored before the signal; onMessageChannelReceive compares senders with it to skip the own
    // echo.
    m_ownUid = uid;
    emit sigLoginSuccess();
}

void CommandAdapterAgora::onLoginFailed(int ecode)
{
    TLOG_INFO(QStringLiteral("onLoginFailed ecode:%1").arg(ecode));
    if (!m_requireConnecting)
        return;
    // The same token would be refused for ever (a restarted service has
    // forgotten it, or its lifetime is over): whoever gave it gets a new one.
    if (ecode == SignallingService::ErrorTokenInvalid || ecode == SignallingService::ErrorTokenExpired) {
        TLOG_WARN(QStringLiteral("onLoginFailed: the token was refused, waiting for a fresh one"));
        emit sigLoginTokenRefused(ecode);
        return;
    }
    TLOG_INFO(QStringLiteral("onLoginFailed _requireConnecting"));
    doLogin();
}

void CommandAdapterAgora::onLogout(int ecode)
{
    TLOG_INFO(QStringLiteral("onLogout ecode:%1").arg(ecode));
    m_joined = false;
    emit sigLogout();
    // Tested before m_requireConnecting, so a kicked account does not log in again by itself even
    // while the connection is wanted.
    if (ecode == SignallingService::ErrorKicked) {
        TLOG_INFO(QStringLiteral("onLogout kicked"));
        emit sigKicked();
    } else if (m_requireConnecting) {
        TLOG_INFO(QStringLiteral("onLogout _requireConnecting"));
        doLogin();
    }
}

void CommandAdapterAgora::onChannelJoined(const QByteArray &channel)
{
    TLOG_INFO(QStringLiteral("onChannelJoined channelID:%1").arg(QString::fromUtf8(channel)));
    // Joined before the signal, so the flush loop it starts keeps running.
    m_joined = true;
    {
        // The link is back: what waited for it goes now, ahead of newer commands.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const qint64 now = steadyMs();
        for (SentEntry &entry : m_sent) {
            // Messages refused for themselves keep their own due time and grown pause.
            if (!entry.waitsForLink)
                continue;
            // A message that was to wait another 8000 ms becomes due at once, and its next failure
            // starts again from the first pause, 250 ms by default. waitsForLink stays set until
            // resendDue sends it, so flushPending holds newer commands back until then.
            entry.dueMs = now;
            entry.pause.startOverAfterAttempt();
        }
    }
    // Queued, because the timer belongs to the GUI thread and this runs on the service's.
    QMetaObject::invokeMethod(this, &CommandAdapterAgora::armResendTimer, Qt::QueuedConnection);
    emit sigJoinChannelSuccess();
    // Reads and clears in one step: if onReconnected has already cleared the flag, the join does
    // not report the reconnection a second time.
    if (m_reconnecting.exchange(false)) {
        TLOG_INFO(QStringLiteral("ReJoinChannel"));
        emit sigReconnected();
    }
}

void CommandAdapterAgora::onChannelJoinFailed(const QByteArray &channel, int ecode)
{
    TLOG_INFO(QStringLiteral("onChannelJoinFailed channelID:%1, ecode:%2").arg(QString::fromUtf8(channel)).arg(ecode));
    emit sigJoinChannelFailed(QStringLiteral("agora joinChannel err, %1").arg(ecode));
}

void CommandAdapterAgora::onChannelLeaved(const QByteArray &channel, int ecode)
{
    m_joined = false;
    TLOG_INFO(QStringLiteral("onChannelLeaved channelID:%1,ecode:%2").arg(QString::fromUtf8(channel)).arg(ecode));
    emit sigChannelLeaved();
}

void CommandAdapterAgora::onChannelUserJoined(const QByteArray &account, quint32 uid)
{
    const QString name = QString::fromUtf8(account);
    TLOG_INFO(QStringLiteral("onChannelUserJoined account:%1,uid:%2").arg(name).arg(uid));
    if (name.contains(guestMarker())) {
        TLOG_INFO(QStringLiteral("youke join"));
        return;
    }
    emit sigChannelUserJoined();
}

void CommandAdapterAgora::onChannelUserLeaved(const QByteArray &account, quint32 uid)
{
    const QString name = QString::fromUtf8(account);
    TLOG_INFO(QStringLiteral("onChannelUserLeaved account:%1,uid:%2").arg(name).arg(uid));
    // Comes before the guest test, so it is done for whoever leaves.
    m_reassembler.forgetSender(uid);
    if (name.contains(guestMarker())) {
        TLOG_INFO(QStringLiteral("youke leave"));
        return;
    }
    emit sigChannelUserLeaved();
}
