/*
 * Runs the lesson check-in as a chain of requests whose handlers start the next step. start asks
 * for the course information; its first good answer stores the lesson start and asks for the
 * service time, which picks the wait, open or late view. The card's command asks for the course
 * information again, and this second pass sends the check-in itself. m_courseInfoLoaded tells the
 * two passes apart, and an answer that says the user is checked in ends either of them in
 * pushCardSuccess.
 */
#include "dopushcard.h"

#include "http/serviceconfig.h"
#include "log/tavrolog.h"
#include "pushcardreplies.h"
#include "pushcardwidget.h"
#include "session/sessioninfo.h"
#include "util/screenscale.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

qint64 monotonicMs()
{
    // Starts at the first call and is shared by all callers, so only differences between two
    // readings mean anything.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QString secondLine(const QString &label, const QString &value)
{
    return QStringLiteral("<span style=\"font-size:%1px;\">%2</span><span style=\"font-size:%3px;\">%4</span>")
        .arg(scaledMin(12))
        .arg(label)
        .arg(scaledMin(24))
        .arg(value);
}

} // namespace

DoPushCard::DoPushCard(QObject *parent, SessionInfo *session, QWidget *titleBar)
    : QObject(parent)
    , m_session(session)
    , m_titleBar(titleBar)
    , m_nowMs(monotonicMs)
{
    // Queued connections can carry the status only once its type is registered.
    qRegisterMetaType<PushCardStatus>("PushCardStatus");
}

DoPushCard::~DoPushCard()
{
    if (m_countdownTimer)
        m_countdownTimer->stop();
    delete m_card.data(); // a child of the class window, not of this object
}

SessionInfo *DoPushCard::session() const
{
    return m_session ? m_session : SessionInfo::instance();
}

const SessionData *DoPushCard::roomRecord() const
{
    const SessionData *data = session()->data();
    if (!data)
        TLOG_ERROR(QStringLiteral("no session record: no room to check in to"));
    return data;
}

bool DoPushCard::isTeacher() const
{
    // Without a record the user counts as a student.
    const SessionData *data = session()->data();
    return data && data->isTeacher();
}

bool DoPushCard::isCountdownRunning() const
{
    return m_countdownTimer && m_countdownTimer->isActive();
}

void DoPushCard::start()
{
    // Created once, so a repeated start does not connect the timeout twice. The timer does not run
    // yet; showView starts it with the wait view.
    if (!m_countdownTimer) {
        m_countdownTimer = new QTimer(this);
        m_countdownTimer->setInterval(kCountdownIntervalMs);
        connect(m_countdownTimer, &QTimer::timeout, this, &DoPushCard::onCountdownTimeout);
    }
    // showView builds its image paths from this name, so start must come before the views that use
    // it.
    m_roleName = isTeacher() ? QStringLiteral("teacher") : QStringLiteral("student");
    requestCourseInfo();
}

void DoPushCard::send(const QString &operation, bool multipart, const nyHttpParams &params,
                      void (DoPushCard::*handler)(bool, int, const QString &, const QJsonDocument &))
{
    const QString url = ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, operation);
    nyReply *reply = multipart ? m_serviceClient.postMultipart(url, params, m_requestTimeoutMs, 0)
                               : m_serviceClient.postJson(url, params, m_requestTimeoutMs, 0);
    // With this object as the receiver, its destruction drops the handler, while the second
    // connection still deletes the reply when it finishes.
    connect(reply, &nyReply::finished, this, handler);
    connect(reply, &nyReply::finished, reply, &QObject::deleteLater);
}

void DoPushCard::requestCourseInfo()
{
    const SessionData *data = roomRecord();
    if (!data)
        return;
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), data->roomId);
    send(QStringLiteral("getCourseInfo"), true, params, &DoPushCard::onGetCourseInfo);
}

void DoPushCard::requestServerTime()
{
    send(QStringLiteral("getServerTime"), false, nyHttpParams(), &DoPushCard::onGetServerTime);
}

void DoPushCard::requestPushCard()
{
    const SessionData *data = roomRecord();
    if (!data)
        return;
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), data->roomId);
    params.addText(QStringLiteral("roleId"), data->isTeacher() ? QStringLiteral("2") : QStringLiteral("1"));
    if (!data->isTeacher())
        params.addText(QStringLiteral("loginName"), data->loginName);
    send(QStringLiteral("pushCard"), true, params, &DoPushCard::onPushCardResult);
}

void DoPushCard::onGetCourseInfo(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response)
{
    if (!isSuccess) {
        TLOG_ERROR(QStringLiteral("in pushCard module, get courseInfo failure 1, errorCode = %1, errString = %2")
                       .arg(errCode)
                       .arg(errString));
        // Remembered only before the first load. Afterwards a repeated course information request
        // leads to requestPushCard, so asking again by itself would send a check-in.
        if (!m_courseInfoLoaded)
            m_failedQuestion = FailedQuestion::CourseInfo;
    }
    const PushCardReplies::CourseInfo info = PushCardReplies::readCourseInfo(response, isTeacher());
    if (!info.usable) {
        TLOG_ERROR(QStringLiteral("in pushCard module, get courseInfo failure 2, errorCode = %1, errString = %2")
                       .arg(errCode)
                       .arg(errString));
        return;
    }
    if (!isSuccess)
        return;
    m_status = info.status;
    // On the first pass this returns before the service time is asked for, so no card is created
    // for a user who is checked in already.
    if (m_status == CheckedIn) {
        pushCardSuccess();
        return;
    }
    // Second pass: the fresh status still says not checked in, so the check-in is sent now. The
    // lesson start stays as the first pass read it.
    if (m_courseInfoLoaded) {
        requestPushCard();
        return;
    }
    m_courseInfoLoaded = true;
    m_sectBegin = info.sectBegin;
    emit sigPushCardStatusChanged(m_status);
    requestServerTime();
}

void DoPushCard::onGetServerTime(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response)
{
    if (!isSuccess) {
        TLOG_ERROR(
            QStringLiteral("Get server time failure 1, errorCode = %1, errString = %2").arg(errCode).arg(errString));
        m_failedQuestion = FailedQuestion::ServiceTime;
        return;
    }
    const PushCardReplies::ServiceTime time = PushCardReplies::readServiceTimeReply(response);
    if (!time.usable) {
        TLOG_ERROR(
            QStringLiteral("Get server time failure 2, errorCode = %1, errString = %2").arg(errCode).arg(errString));
        return;
    }
    // Negative before the lesson. Both ends of the window belong to it: -600 and 2400 give the
    // open view, 2401 the late one, and -660 the wait view with 660 seconds to count down.
    const qint64 sinceStart = PushCardReplies::secondsSinceStart(m_sectBegin, time.now);
    if (sinceStart >= -kOpensBeforeStartSec && sinceStart <= kClosesAfterStartSec) {
        showView(View::Open);
    } else if (sinceStart > kClosesAfterStartSec) {
        showView(View::Late);
    } else {
        m_secondsToStart = -sinceStart;
        // The countdown measures from this reading of the monotonic clock, so a change of the
        // computer's time does not shift it.
        m_stopwatchStartMs = m_nowMs();
        showView(View::Wait);
        // Fills the second line at once; otherwise it would stay without a time until the first
        // tick a second later.
        onCountdownTimeout();
    }
}

qint64 DoPushCard::elapsedSeconds() const
{
    return (m_nowMs() - m_stopwatchStartMs) / 1000;
}

void DoPushCard::onCountdownTimeout()
{
    const qint64 remaining = m_secondsToStart - elapsedSeconds();
    PushCardWidget *card = ensureCard();
    // Above one day only whole days are shown: 200000 seconds give 2. At exactly 86400 the other
    // branch shows 23:50:00, which still fits QTime, whose values wrap at 24 hours.
    if (remaining > 86400) {
        card->setRemind2(
            secondLine(QStringLiteral("距离上课还有"), QStringLiteral("<b>%1</b>天").arg(remaining / 86400)));
    } else if (remaining >= kOpensBeforeStartSec) {
        // Counts to the opening of the window, not to the lesson: 660 seconds before the start it
        // shows 00:01:00.
        const QTime untilOpen = QTime(0, 0).addSecs(int(remaining - kOpensBeforeStartSec));
        card->setRemind2(secondLine(QStringLiteral("距离打卡时间："), untilOpen.toString(QStringLiteral("hh:mm:ss"))));
    } else {
        showView(View::Open);
        if (m_countdownTimer)
            m_countdownTimer->stop();
    }
}

void DoPushCard::onPushCardResult(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response)
{
    m_lastErrorCode = errCode;
    if (isSuccess) {
        pushCardSuccess();
    } else {
        TLOG_ERROR(QStringLiteral("pushCard failure, errorCode = %1, errString = %2").arg(errCode).arg(errString));
        // Any status but CheckedIn lets onPushCardTask ask again. The refusal text is kept in a
        // field because showWidget may show the failure view later.
        m_status = CheckInFailed;
        m_failureText = PushCardReplies::refusalText(response, errCode);
        showView(View::Failure);
        emit sigPushCardStatusChanged(m_status);
    }
    TLOG_INFO(QStringLiteral("pushCard %1: %2")
                  .arg(isSuccess ? QStringLiteral("success") : QStringLiteral("fail"))
                  .arg(QString::fromUtf8(response.toJson(QJsonDocument::Compact))));
}

void DoPushCard::pushCardSuccess()
{
    TLOG_INFO(QStringLiteral("pushCard Success"));
    m_status = CheckedIn;
    // A card the user closed while the answer was on its way is still
    // fading out: it stays closed.
    if (m_card && m_card->isShown())
        showView(View::Success);
    // Sent whether or not a card is shown, so listeners also learn of a check-in found by the
    // first load.
    emit sigPushCardStatusChanged(m_status);
}

void DoPushCard::showWidget()
{
    if (m_status == CheckedIn) {
        showView(View::Done);
        return;
    }
    // Shows the last refusal's text, empty if there was none, until the service time's answer
    // replaces the view. Without a loaded lesson start there is nothing to compare that time with,
    // so it is not asked for.
    showView(View::Failure);
    if (m_courseInfoLoaded)
        requestServerTime();
}

void DoPushCard::askAgainWhatFailed()
{
    // Cleared before asking, so each failure is asked again once; if the new request fails too,
    // its handler sets the field anew.
    switch (std::exchange(m_failedQuestion, FailedQuestion::None)) {
    case FailedQuestion::None:
        return;
    case FailedQuestion::CourseInfo:
        TLOG_INFO(QStringLiteral("in pushCard module, the class is back: asking for the course information again"));
        requestCourseInfo();
        return;
    case FailedQuestion::ServiceTime:
        TLOG_INFO(QStringLiteral("in pushCard module, the class is back: asking for the service time again"));
        requestServerTime();
        return;
    }
}

void DoPushCard::onPushCardTask()
{
    // Goes through the course information instead of sending the check-in directly, so one
    // recorded meanwhile is noticed and not sent twice.
    if (m_status != CheckedIn)
        requestCourseInfo();
}

PushCardWidget *DoPushCard::ensureCard()
{
    // The QPointer turns null when the card is destroyed, and the next view then builds and
    // connects a new one.
    if (!m_card) {
        m_card = new PushCardWidget(isTeacher(), qobject_cast<QWidget *>(parent()), m_titleBar);
        m_card->setCursor(Qt::ArrowCursor);
        connect(m_card, &PushCardWidget::sigPushCardCommand, this, &DoPushCard::onPushCardTask);
    }
    return m_card;
}

void DoPushCard::showView(View view)
{
    struct Look
    {
        bool canPushCard;
        QString remind;
        QString image;
        QString name;
    };
    const QString normal = QStringLiteral(":/images/pushcard/pushcard_normal_%1_2x.png").arg(m_roleName);
    const QString error = QStringLiteral(":/images/pushcard/pushcard_error_%1_2x.png").arg(m_roleName);
    Look look;
    switch (view) {
    case View::Wait:
        look = {false, QStringLiteral("上课前十分钟内可以打卡，请注意时间按时打卡"),
                QStringLiteral(":/images/pushcard/pushcard_disable_2x.png"), QStringLiteral("wait")};
        break;
    case View::Open:
        look = {true, QStringLiteral("开始上课要打卡哟！！"), normal, QStringLiteral("open")};
        break;
    case View::Late:
        look = {false, QStringLiteral("已过线上打卡时间，请联系学管补录打卡"), error, QStringLiteral("late")};
        break;
    case View::Success:
        look = {false, QStringLiteral("打卡成功，开始上课吧~"), normal, QStringLiteral("success")};
        break;
    case View::Failure:
        look = {false, m_failureText, error, QStringLiteral("failure")};
        break;
    case View::Done:
        look = {false, QStringLiteral("已打卡"), normal, QStringLiteral("done")};
        break;
    }
    // The log of a class's first minutes says whether and when the card came.
    TLOG_INFO(QStringLiteral("check-in card shows its %1 view").arg(look.name));
    PushCardWidget *card = ensureCard();
    card->setCanPushCard(look.canPushCard);
    card->setRemind(look.remind);
    // In the wait view the second line belongs to onCountdownTimeout; the other views clear what
    // the countdown left there.
    if (view != View::Wait)
        card->setRemind2(QString());
    card->setImage(QPixmap(look.image));
    card->show();
    // A timer that is already running is left alone, as starting it again would delay its next
    // tick. It is null if start was not called.
    if (view == View::Wait && m_countdownTimer && !m_countdownTimer->isActive())
        m_countdownTimer->start();
}

PushCardWidget *DoPushCard::card() const
{
    return m_card;
}
