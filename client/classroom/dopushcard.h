#pragma once

#include "http/tavrohttp.h"
#include "pushcardstatus.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QObject>
#include <QPointer>

#include <functional>

class PushCardWidget;
class QTimer;
class QWidget;
class SessionInfo;
struct SessionData;

// The user's check-in for the lesson: asks the admin platform for the course
// information and the service time, shows the card in its wait (with a
// countdown), open or late view, sends the check-in and reports where it
// stands. The window of check-in runs from 600 s before the lesson start to
// 2400 s after it.
class DoPushCard : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRequestTimeoutMs = 30000;
    static constexpr int kCountdownIntervalMs = 1000;
    static constexpr qint64 kOpensBeforeStartSec = 600;
    static constexpr qint64 kClosesAfterStartSec = 2400;

    // The session is not owned; null: the process's own. The card covers the
    // parent window below its title bar; none: the whole window.
    explicit DoPushCard(QObject *parent, SessionInfo *session = nullptr, QWidget *titleBar = nullptr);
    ~DoPushCard() override;

    // Test hooks: the requests' time limit, and the monotonic clock (ms) the
    // countdown measures with.
    void setRequestTimeoutMs(int timeoutMs) { m_requestTimeoutMs = timeoutMs; }
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    TavroHttp *serviceClient() { return &m_serviceClient; }

    void start();
    void pushCardSuccess();
    // The class is back after its connection was lost: the course information
    // or service time whose request failed meanwhile is asked for again, so
    // the card comes as it would have. Nothing else is asked.
    void askAgainWhatFailed();
    bool hasFailedQuestion() const { return m_failedQuestion != FailedQuestion::None; }

    PushCardStatus status() const { return m_status; }
    PushCardWidget *card() const;
    bool isCountdownRunning() const;
    int lastErrorCode() const { return m_lastErrorCode; }

signals:
    void sigPushCardStatusChanged(PushCardStatus status);

public slots:
    void showWidget();
    void onPushCardTask();
    void onCountdownTimeout();
    void onGetCourseInfo(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void onGetServerTime(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void onPushCardResult(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);

private:
    enum class View { Wait, Open, Late, Success, Failure, Done };
    enum class FailedQuestion { None, CourseInfo, ServiceTime };

    void requestCourseInfo();
    void requestServerTime();
    void requestPushCard();
    void send(const QString &operation, bool multipart, const nyHttpParams &params,
              void (DoPushCard::*handler)(bool, int, const QString &, const QJsonDocument &));
    void showView(View view);
    PushCardWidget *ensureCard();
    bool isTeacher() const;
    SessionInfo *session() const;
    // The room's record; null (logged) before a room was entered.
    const SessionData *roomRecord() const;
    qint64 elapsedSeconds() const;

    QDateTime m_sectBegin;
    QTimer *m_countdownTimer = nullptr;
    qint64 m_stopwatchStartMs = 0;
    qint64 m_secondsToStart = 0;
    PushCardStatus m_status = NotCheckedIn;
    bool m_courseInfoLoaded = false;
    FailedQuestion m_failedQuestion = FailedQuestion::None; // the first load's, until asked again
    QPointer<PushCardWidget> m_card;
    TavroHttp m_serviceClient;
    QString m_roleName;
    int m_lastErrorCode = -1;
    QString m_failureText;
    SessionInfo *const m_session;
    int m_requestTimeoutMs = kRequestTimeoutMs;
    const QPointer<QWidget> m_titleBar;
    std::function<qint64()> m_nowMs;
};
