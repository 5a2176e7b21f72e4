#include "classoverreport.h"

#include "growingpause.h"
#include "http/tavrohttpproxy.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <QTimer>

namespace {
// The type of a real-class-time report that ends the class.
constexpr int kClassOverType = 2;
} // namespace

struct ClassOverReport::Pending
{
    Pending(int firstPauseMs, int longestPauseMs)
        : pause(firstPauseMs, longestPauseMs)
    {
        pause.startOverAfterAttempt(); // the first report goes at once
    }

    GrowingPause pause;
    QTimer timer;
    int tries = 0;
    bool answerAwaited = false;
    bool failed = false; // at least one report was not taken
};

ClassOverReport::ClassOverReport(TavroHttpProxy *proxy, int firstPauseMs, int longestPauseMs, QObject *parent)
    : QObject(parent)
    , m_proxy(proxy)
    , m_firstPauseMs(firstPauseMs)
    , m_longestPauseMs(longestPauseMs)
{
    connect(m_proxy, &TavroHttpProxy::realtyClassTimeResult, this, &ClassOverReport::onResult);
}

ClassOverReport::~ClassOverReport()
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        TLOG_ERROR(QStringLiteral("the end of the class of room %1 was never taken by the services (%2 reports)")
                       .arg(it.key())
                       .arg(it.value()->tries));
}

int ClassOverReport::tries(const QString &roomId) const
{
    const auto found = m_pending.constFind(roomId);
    return found == m_pending.cend() ? 0 : found.value()->tries;
}

QString ClassOverReport::noticeText() const
{
    if (m_pending.isEmpty())
        return QString();
    for (const std::shared_ptr<Pending> &pending : m_pending) {
        if (pending->failed)
            return QStringLiteral("下课请求尚未送达服务器，正在重试...");
    }
    return QStringLiteral("正在下课，等待服务器确认...");
}

void ClassOverReport::request(const QString &roomId)
{
    if (roomId.isEmpty()) {
        TLOG_ERROR(QStringLiteral("class over asked for without a room: nothing to report"));
        return;
    }
    if (m_pending.contains(roomId)) {
        TLOG_INFO(QStringLiteral("the end of the class of room %1 is on its way already").arg(roomId));
        return;
    }
    auto pending = std::make_shared<Pending>(m_firstPauseMs, m_longestPauseMs);
    pending->timer.setSingleShot(true);
    connect(&pending->timer, &QTimer::timeout, this, [this, roomId] { send(roomId); });
    m_pending.insert(roomId, pending);
    send(roomId);
    emit sigPendingChanged();
}

void ClassOverReport::send(const QString &roomId)
{
    const std::shared_ptr<Pending> pending = m_pending.value(roomId);
    if (!pending || pending->answerAwaited)
        return;
    ++pending->tries;
    pending->answerAwaited = true;
    TLOG_KEY(QStringLiteral("request class over failed, retry times: %1").arg(pending->tries));
    m_proxy->requestRealtyClassTime(kClassOverType, SessionData::TeacherRole, roomId);
}

void ClassOverReport::onResult(bool succeeded, int type, const QString &roomId, bool refused)
{
    // The class window's start reports share this answer; only the end of
    // class is ours, and only while one of its reports awaits it.
    if (type != kClassOverType)
        return;
    const std::shared_ptr<Pending> pending = m_pending.value(roomId);
    if (!pending || !pending->answerAwaited)
        return;
    pending->answerAwaited = false;
    if (succeeded || refused) {
        m_pending.remove(roomId);
        if (succeeded) {
            TLOG_KEY(QStringLiteral("request class over succeed."));
            emit sigTaken(roomId);
        } else {
            TLOG_ERROR(QStringLiteral("request class over of room %1 refused by the service for good after %2 "
                                      "reports; not asked again")
                           .arg(roomId)
                           .arg(pending->tries));
            emit sigRefused(roomId);
        }
        emit sigPendingChanged();
        return;
    }
    const bool firstFailure = !pending->failed;
    pending->failed = true;
    const int pauseMs = pending->pause.next();
    TLOG_WARN(QStringLiteral("request class over of room %1 not taken (report %2); asked again in %3 ms")
                  .arg(roomId)
                  .arg(pending->tries)
                  .arg(pauseMs));
    pending->timer.start(pauseMs);
    if (firstFailure)
        emit sigPendingChanged();
}
