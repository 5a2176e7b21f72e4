#pragma once

#include "nywebenginebridge.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class ExtensiableDrawingManager;
class QTimer;
class RobotPenLibrary;
class SessionInfo;
class TavroHttp;
class TavroUploadLog;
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

    struct Collaborators
    {
        // The pen-tablet library the Robot driver opens; not owned; null: no driver.
        RobotPenLibrary *penLibrary = nullptr;
        // Makes the upload queue and the video-info committer; not owned.
        UploadTasksFactory *uploads = nullptr;
        // The session record; null: the process's own.
        SessionInfo *session = nullptr;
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
    void showPenDebugConsole();

    int busyState() const { return m_busyState; }
    ExtensiableDrawingManager *penManager() const { return m_penManager; }
    UploadQueue *uploadQueue() const { return m_uploadQueue; }
    VideoInfoCommitter *infoCommitter() const { return m_infoCommitter; }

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
    void onUploadRecord(bool bOver);
    void slotShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize);
    void slotRetryCommite();
    void slotComiteFileRetryCommite();
    void slotStartCommitFile(const QString &roomID, const QString &fileName, const QString &filePath, qint64 fileSize);

private:
    // The result of a real-class-time report: the end-of-class retries.
    void serverCallBack(bool succeeded);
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
    int m_classOverTries = 0;
    TavroUploadLog *m_uploadLog = nullptr;
    WebPackageUpdate *m_webPackage = nullptr;
    const Collaborators m_collaborators;
};
