#pragma once

#include "appautoupdate.h"
#include "classoverreport.h"
#include "leavequestion.h"
#include "lessonentry.h"
#include "nywebenginebridge.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

class AgoraDeviceManager;
class AVSettingWidget;
class BoardChangeQueues;
class NoteColumn;
class PopupInforWidget;
class PopupWarningWidget;
class ExtensiableDrawingManager;
class LessonWindowFactory;
class QTimer;
class RobotPenLibrary;
class SessionInfo;
class TavroHttp;
class TavroHttpProxy;
class TavroUploadLog;
class tavroGetSysInfo;
class VideoEngineBase;
class UploadQueue;
class UploadTasksFactory;
class VideoInfoCommitter;
class WebPackageUpdate;

// The one object through which the lobby's web pages drive the client,
// published to them as "tavro": login and logout, lesson entry, playback,
// documents, checks and the course video uploads. Every page method answers
// a QVariant text, empty when done. Lives as long as the web shell window,
// its parent.
class OlmoWebEngineBridge : public NyWebEngineBridge
{
    Q_OBJECT
public:
    static constexpr const char *kVersion = "1.3.0";
    static constexpr int kUploadRestartDelayMs = 1000;
    // How long a page's upload pause lasts when it names no length.
    static constexpr int kDefaultUploadPauseMs = 60000;

    struct Collaborators
    {
        // The pen-tablet library the Robot driver opens; not owned; null: no driver.
        RobotPenLibrary *penLibrary = nullptr;
        // Makes the upload queue and the video-info committer; not owned.
        UploadTasksFactory *uploads = nullptr;
        // The session record; null: the process's own.
        SessionInfo *session = nullptr;
        // The device check's engine and device manager; null: the process's own.
        VideoEngineBase *engine = nullptr;
        AgoraDeviceManager *devices = nullptr;
        // What the update page a page opens reaches outside itself.
        AppAutoUpdateEnvironment updateEnvironment;
        // Makes the class window and the recording room; not owned; null:
        // lesson entries open nothing.
        LessonWindowFactory *lessonWindows = nullptr;
        // The machine's memory; null: the process's own.
        tavroGetSysInfo *sysInfo = nullptr;
        // The screen the lesson opens on; empty: the primary screen's size.
        QSize screenSize;
        // The class-time reports; null: the process's own.
        TavroHttpProxy *proxy = nullptr;
        // A lesson window's end restarts the uploads this late.
        int uploadRestartDelayMs = kUploadRestartDelayMs;
        // The pauses between the reports of a class's end the services did
        // not take.
        int classOverFirstPauseMs = ClassOverReport::kFirstPauseMs;
        int classOverLongestPauseMs = ClassOverReport::kLongestPauseMs;
        // The clock the age of the ends of class is read on; empty: the machine's.
        KeptClassEnds::Clock classEndsNowMs;
        // The boards' changes on their way to the services, which outlive
        // the class windows; not owned; null: there are none.
        BoardChangeQueues *boardChanges = nullptr;
    };

    explicit OlmoWebEngineBridge(QWidget *webShell);
    OlmoWebEngineBridge(QWidget *webShell, const Collaborators &collaborators);
    ~OlmoWebEngineBridge() override;

    // For the web shell window; the pages cannot call these.
    void checkoutWebUpdatePackage();
    void initUploadTasks();
    bool isUploading();
    void retryUpload(const QString &fileName);
    void restartInfoCommit();
    bool isUpdatePageVisible() const;
    bool isClassWindowShown() const;
    // What still waits to reach the services, and what of it lives in
    // memory only, as the person is told it before leaving.
    LeaveQuestion::Waiting waiting() const;
    void showPenDebugConsole();

    int busyState() const { return m_busyState; }
    QWidget *classWindow() const { return m_mainWindow; }
    QWidget *recordRoom() const { return m_recordRoom; }
    AVSettingWidget *settingsDialog() const;
    const ClassOverReport *classOverReport() const { return m_classOver; }
    // What the lobby says while an end of class is on its way; null before
    // the first, hidden once none is.
    QWidget *classOverNotice() const;
    // What the lobby says while changes of a closed class's board wait;
    // null before the first, hidden once none does.
    QWidget *boardChangesNotice() const;
    ExtensiableDrawingManager *penManager() const { return m_penManager; }
    UploadQueue *uploadQueue() const { return m_uploadQueue; }
    VideoInfoCommitter *infoCommitter() const { return m_infoCommitter; }
    // The page's upload pause; running while one lasts.
    const QTimer *uploadPauseTimer() const { return m_uploadPauseTimer; }
    // The device check wizard and the update page a page opened last; null when gone.
    QWidget *deviceCheck() const { return m_basisInspect; }
    QWidget *updatePage() const { return m_autoUpdate; }

signals:
    void sigHideWebWidget();
    void sigShowSpeed(QString fileName, qint64 offset, qint64 totalSize);
    void sigTaskState(QString fileName, bool bSuccess);
    void sigRetryCommite(bool bCommiteFile);
    void sigNoEntry(bool bSuccess);
    void sigCommiteStop(bool bStop);
    void sigGrindInfoUpdated();
    void sigLogin();
    void sigLogout();
    void sigLoginFinished();
    void sigMaskLayer(bool isShow);
    void sigLoadFromLocal(bool isUpdate);
    void sigCommiteFile(QString roomID, QString fileName, QString filePath, qint64 fileSize);

public slots:
    QVariant enterRoom(const QVariant &classCode, const QVariant &lessonNum, const QVariant &schoolId,
                       const QVariant &userRole, const QVariant &userId, const QVariant &nickName,
                       const QVariant &roomId, const QVariant &loginName);
    QVariant createMoke(const QVariant &classCode, const QVariant &lessonNum, const QVariant &schoolId,
                        const QVariant &userId, const QVariant &nickName, const QVariant &roomId);
    QVariant enterRecord(const QVariant &userId, const QVariant &nickName);
    QVariant version();
    QVariant enterRoomByJson(const QVariant &json);
    QVariant playback(const QVariant &url);
    QVariant playback(const QVariant &classCode, const QVariant &lessonNum, const QVariant &schoolId,
                      const QVariant &userRole, const QVariant &userId, const QVariant &classType);
    QVariant inspectBasis();
    QVariant inspectUpdate();
    QVariant inspectDeviceTest();
    QVariant startUpload();
    QVariant stopUpload(const QVariant &msec);
    QVariant login(const QVariant &json);
    QVariant logout();
    QVariant loginFinished();
    QVariant setMaskLayer(const QVariant &isShow);
    QVariant previewDoc(const QVariant &url);
    QVariant downloadDoc(const QVariant &url);

    void slotTimeOut();

private slots:
    void onIntoClassroom();
    void onIntoRecordroom();
    void onDestoryMainWindow();
    void onDestoryRecordroom();
    void slotCloseAVSetting();
    void onReload();
    void onUploadRecord(bool bOver);
    void requestClassOver();
    void slotShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize);
    void slotRetryCommite();
    void slotComiteFileRetryCommite();
    void slotStartCommitFile(const QString &roomID, const QString &fileName, const QString &filePath, qint64 fileSize);

private:
    // What a page's request gets back when there is nothing to tell it.
    static QVariant done() { return QVariant(QString()); }
    // True when the user chose to leave at the machine warning.
    bool checkMachine();
    QVariant enterRoom(const LessonEntry::Request &request, int mode, bool teacherEntry);
    // True when the room's end is on its way: the person is told, nothing opens.
    bool refuseEndingClass(const QString &roomId);
    // The warning of refuseEndingClass follows its room's end: once the
    // services take it, it says that the class is over; once the end is
    // given up, it goes.
    void classEndingWarningTaken(const QString &roomId);
    void classEndingWarningGivenUp();
    void logOutNow();
    // Tells the course service that a live or mock class is entered.
    void serverCallBack();
    // Tells the teacher in the lobby whether an end of class is still on its way.
    void showClassOverNotice();
    // Tells the person in the lobby of board changes whose class window has
    // closed: that they are still sent, or that some will never be stored.
    void showBoardChangesNotice();
    void showBoardChangesDropped();
    // A notice low in the lobby and what it was last told to say.
    struct Notice
    {
        QPointer<PopupInforWidget> widget; // a note of m_notices
        QString text; // empty: gone
    };
    // Shows the notice (row 0 lowest) with the text or, for none, takes it
    // away; logged, under its log name, when what it says changes.
    void showNotice(Notice &notice, const QString &name, int row, const QString &text, const QString &logName,
                    const QString &goneWhy);
    void showClassOverRefused(const QString &roomId);
    // A warning over the lobby with one OK, gone once answered; null without
    // a lobby.
    PopupWarningWidget *showWarning(const QString &name, const QString &title, const QString &text);
    void showLessonWindow(QWidget *window);
    void endLessonWindow(QPointer<QWidget> &window);
    void restartUploadsLater();
    TavroHttpProxy *proxy() const;
    SessionInfo *session() const;
    void ensureCommitTask();
    // A page method this build does not serve yet: logged, answered empty.
    QVariant notServed(const char *method);

    int m_busyState = 0;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_recordRoom;
    QWidget *const m_webShell;
    QPointer<QWidget> m_basisInspect;
    QPointer<QWidget> m_autoUpdate;
    TavroHttp *m_http = nullptr;
    VideoInfoCommitter *m_infoCommitter = nullptr;
    UploadQueue *m_uploadQueue = nullptr;
    QPointer<QWidget> m_avSetting;
    QTimer *m_uploadPauseTimer = nullptr;
    ExtensiableDrawingManager *m_penManager = nullptr;
    ClassOverReport *m_classOver = nullptr; // child
    QPointer<NoteColumn> m_notices; // the web shell's child
    Notice m_classOverNotice;
    QPointer<PopupWarningWidget> m_classEndingWarning;
    QString m_classEndingRoom; // whose end the warning waits for; empty once settled
    Notice m_boardChangesNotice;
    QPointer<QWidget> m_logoutQuestion;
    TavroUploadLog *m_uploadLog = nullptr;
    WebPackageUpdate *m_webPackage = nullptr;
    const Collaborators m_collaborators;
};
