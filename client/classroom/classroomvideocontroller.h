#pragma once

#include "videocontroller.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class ClassLifecycle;
class ClassroomHost;
struct SessionData;
class SessionInfo;
class VideoEngineBase;
class VideoMovableWidget;

struct ClassroomVideoTimings
{
    int peerPictureDelayMs = 2000; // a newcomer gets the shared picture this late
};

// The video side of the classroom window: the two movable camera windows
// (the own camera and the peer's), their layout kept the same on both sides
// through module-80 commands, the peer's mirroring, the teacher's lock of the
// student, and the RTC engine's signals wired into the window before the
// engine joins the lesson.
class ClassroomVideoController : public QObject, public VideoController
{
    Q_OBJECT
public:
    using Timings = ClassroomVideoTimings;

    struct Collaborators
    {
        SessionInfo *session = nullptr;
        VideoEngineBase *engine = nullptr;
        ClassroomHost *host = nullptr;
        ClassLifecycle *lifecycle = nullptr;
        std::function<void(int moduleCode, int actionCode, const QString &payload)> send;
        QRect screenRect; // the first screen; empty: the application's
    };

    explicit ClassroomVideoController(Collaborators collaborators, Timings timings = Timings(),
                                      QObject *parent = nullptr);
    ~ClassroomVideoController() override;

    VideoMovableWidget *localCamera() const;
    VideoMovableWidget *remoteCamera() const;

    // Creates the camera windows in contentWidget (the document view's
    // content) with their options and first places by role.
    void initCameraView(QWidget *contentWidget);
    // Wires the engine's signals into the window and starts the join.
    void initVideoController();

    // VideoController
    void MirrorOn() override;
    void MirrorOff() override;
    void VideoSize(const QString &command) override;
    void NeedSyncVideo() override;

    // Reads the geometry text of command (80, 2) into the camera windows;
    // exposed for the payload fuzz target.
    static void applyVideoSize(const QString &command, VideoMovableWidget *local, VideoMovableWidget *remote);

public slots:
    void slotVideoLocalSizeChanged(int bShow, int positionX, int positionY, int width, int height, int screenWidth,
                                   int screenHeight, int parentWidth, int parentHeight);
    void slotVideoRemoteSizeChanged(int bShow, int positionX, int positionY, int width, int height, int screenWidth,
                                    int screenHeight, int parentWidth, int parentHeight);
    void slotPlayLocalVideo();
    void slotPlayRemoteVideo();
    void slotLogOut();
    void slotJoinRoomFailed(const QString &err);

private:
    SessionData *session() const;
    bool isTeacher() const;
    void send(int moduleCode, int actionCode, const QString &payload = QString());
    VideoMovableWidget *createCamera(QWidget *parent, bool own);
    void onLockStudent(bool bLock);
    void onLoginSuccess();
    void onUserIn();

    const Collaborators m_collaborators;
    const Timings m_timings;
    // Children of the document view's content: freed with it.
    QPointer<VideoMovableWidget> m_localCamera;
    QPointer<VideoMovableWidget> m_remoteCamera;
};
