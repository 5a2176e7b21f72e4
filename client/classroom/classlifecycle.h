#pragma once

#include "classcontroller.h"
#include "growingpause.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ClassClock;
class ClassroomHost;
class IRequestCourseState;
struct SessionData;
class SessionInfo;
class QTimer;
class TavroHttpProxy;
class VideoEngineBase;

struct ClassLifecycleTimings
{
    int tickIntervalMs = 1000;
    int classOverWaitMs = 200; // the class-over command is on its way meanwhile
    int restoreSyncDelayMs = 3000; // mini board state asked for after a login or a restore
    int endNoticeMs = 5000;
    // The student's asking whether the class is over while the teacher is
    // away from it: the pause grows from the first to the longest.
    int endWatchFirstMs = 3000;
    int endWatchLongestMs = 15000;
};

// Where the lesson stands, for the classroom window: the class live status,
// the teacher's start report, the class clock with the end notice, the grace
// period and the forced end, the class-state commands of the peer (module
// 48), leaving the classroom, and the re-synchronisation after a network
// loss. Runs on the GUI thread; only the clock's timer has a thread of its
// own.
class ClassLifecycle : public QObject, public ClassController
{
    Q_OBJECT
public:
    static constexpr int kGraceSeconds = 1800;

    using Timings = ClassLifecycleTimings;

    struct Collaborators
    {
        SessionInfo *session = nullptr;
        TavroHttpProxy *proxy = nullptr;
        VideoEngineBase *engine = nullptr; // may be null: nothing to leave
        ClassroomHost *host = nullptr;
        std::function<void(int moduleCode, int actionCode, const QString &payload)> send;
        // The status channel's machine-load report while the class runs.
        std::function<void()> startRealtimeReport;
        std::function<void()> stopRealtimeReport;
        // Made once, on the student's first network restore.
        std::function<IRequestCourseState *(QObject *parent)> makeCourseStateQuery;
    };

    explicit ClassLifecycle(Collaborators collaborators, Timings timings = Timings(), QObject *parent = nullptr);
    ~ClassLifecycle() override;

    bool hasClock() const { return m_clock != nullptr; }
    bool isClockRunning() const;
    int curDuration() const { return m_curDuration; }
    int totalDuration() const { return m_totalDuration; }
    int remainSec() const { return m_remainSec; }
    QDateTime classStartTime() const { return m_classStartTime; }
    int startReportCount() const { return m_startReportCount; }
    // The student asks the services on a pace whether the class is over.
    bool isWatchingForTheEnd() const;

    // ClassController
    void ClassStart() override;
    void ClassStop() override;
    void SwtichMiniBoard(QString command) override;
    void RequestMiniBoardStatus() override;
    void SwtichOperation(QString command) override;
    void RequestOperationStatus() override;

    void requestClassLiveStatus();
    void reportClassStart();
    void syncMiniboardOpenStatus();
    void syncOperationLockStatus();
    void showExitPopup(const QString &text, bool reload);
    void showLoadingPopup(const QString &text, bool show);
    // The cover over the classroom while it is made ready.
    void showPreparingCover();
    // The signalling login and the board's first sync: the second of them
    // takes the loading popup away, for a teacher once a status reply has
    // also said that the class is not over.
    void onReadyStep();
    // The signalling channel is joined: the status is asked for and the
    // peer for its state.
    void onSignallingLogin();
    // Removes the user's folder of roomId, never anything outside the
    // user's folder; false when there was nothing to remove or it failed.
    static bool removeRoomFolder(const QString &userId, const QString &roomId);

public slots:
    void onClassLiveStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status,
                           int duration);
    void onRealtyClassTimeResult(bool succeeded, int type);
    void onClassTimeout();
    void onButtonCloseClicked();
    void onClassOver(bool bOver);
    void onQuit();
    void slotCourseState(bool bSuccess, const QString &courID, int state);
    void slotNetworkDown();
    void slotNetworkRestore();
    void syncRemoteStatus();
    // The peer joined the class's channel (or is found in it on joining), or
    // left it.
    void onPeerPresence(bool here);

signals:
    void sigRemainSec(int sec);
    void sigClassOver();
    void sigUploadRecord(bool bOver);
    void sigReload();

private:
    SessionData *session() const;
    bool isTeacher() const;
    void send(int moduleCode, int actionCode, const QString &payload = QString());
    void startClock();
    void stopClock();
    // The class is over: the clock stops for good.
    void endClock();
    // What is left of the class before its clock ends it, into the session
    // record (SessionData::classSecondsLeft).
    void noteTimeLeft();
    // The elapsed time as the title bar shows it, running or over.
    QString clockText(int seconds) const;
    void showForcedEndPopup();
    void teacherEndsClass();
    // The teacher entered a class that was over before this window ran it:
    // the window leaves the class's channels at once (it tells the peer
    // nothing of its board, which knows nothing of the lesson now) and says so.
    void refuseTheEndedClass();
    // Both ready steps done and, for a teacher, a status read that says
    // the class is not over.
    bool classroomReady() const;
    // Takes the cover away once the classroom is ready and connected.
    void showClassroomOnceReady();
    // A notice over the classroom whose one button leaves it.
    QObject *showLeavingNotice(const QString &title, const QString &text);
    // The RTC and signalling channels, left once.
    void leaveChannels();
    // The teacher's board and document go to the peer only once a status
    // reply has said that the class is not over.
    void syncRemoteStatusOnceKnown();
    // The popup that the class status could not be read, with its retry;
    // it goes by itself once a status is read.
    void showStatusFailure();
    void dismissStatusFailure();
    // The course-state query, made on first use, asked for the room's status.
    void askCourseState();
    // A student whose class runs without the teacher in it cannot hear the
    // class-over command (the teacher may have ended the class while the
    // link was down, and a teacher whose window has closed never comes back
    // to send it): it asks the services instead, until the class is over or
    // the teacher is back.
    bool endWatchWanted() const;
    // Asks at once, or first after a pause when the status was just read.
    void watchForTheEnd(bool askNow);
    void askForTheEnd();

    const Collaborators m_collaborators;
    const Timings m_timings;
    ClassClock *m_clock = nullptr; // child; made once, on the first status 1
    QDateTime m_classStartTime;
    int m_totalDuration = 0;
    int m_curDuration = 0;
    int m_remainSec = 0;
    int m_startReportCount = 0;
    int m_readySteps = 0; // of the two onReadyStep counts
    bool m_classOver = false;
    bool m_notOverRead = false; // a status reply has said that the class is not over
    bool m_remoteSyncOwed = false; // the teacher's document waits for such a reply
    bool m_channelsLeft = false; // nothing is sent any more
    bool m_connectionLost = false; // from a network loss to its restore
    bool m_peerHere = false; // known to be in the class's channel since it was last joined
    QTimer *m_endWatch = nullptr; // child; the next ask of the watch for the end
    GrowingPause m_endWatchPause;
    QPointer<IRequestCourseState> m_courseStateQuery; // child
    QPointer<QObject> m_statusFailure; // the host's popup while it is shown
    QPointer<QObject> m_classStopPopup; // the host's class-over popup while it is shown
};
