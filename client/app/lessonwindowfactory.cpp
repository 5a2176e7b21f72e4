#include "lessonwindowfactory.h"

#include "agoracontroller.h"
#include "appclassroomparts.h"
#include "classroompartadapters.h"
#include "downloadfactory.h"
#include "extensiabledrawingmanager.h"
#include "heaprelease.h"
#include "heapreleaseafterreturn.h"
#include "mainwindow.h"
#include "recordroom.h"
#include "requestcoursestate.h"
#include "status/websocketmanager.h"
#include "whiteboardparts.h"
#include "writingsynccontext.h"

namespace {

// The parts of both lesson windows. The document view draws on the
// whiteboard's boards and shows shared pictures through the program's
// downloads. Kept to the process's end: windows made from them may outlive
// main().
ClassroomParts *programParts()
{
    static auto *boardParts = new WhiteboardParts(WritingSyncContext::processWide());
    static AppClassroomParts parts([] {
        AppClassroomParts::Collaborators parts;
        parts.boardParts = boardParts;
        parts.downloads = DownloadFactory::installed();
        return parts;
    }());
    return &parts;
}

// The lobby's manager as the windows see it: one adapter, a child of the manager.
PenTabletPart *penTablets(ExtensiableDrawingManager *penManager)
{
    if (!penManager)
        return nullptr;
    auto *adapter = penManager->findChild<PenTabletAdapter *>(QString(), Qt::FindDirectChildrenOnly);
    return adapter ? adapter : new PenTabletAdapter(penManager);
}

} // namespace

MainWindow *createClassroomWindow(ExtensiableDrawingManager *penManager, QWidget *parent)
{
    MainWindow::Collaborators collaborators;
    collaborators.parts = programParts();
    // The recorder whose failures the window shows is the one the lesson's
    // engine controller starts.
    if (AgoraController::hasInstance())
        collaborators.recorder = AgoraController::instance()->recorder();
    // The lesson's engine joins when the window is built.
    collaborators.engine = AgoraController::instance();
    collaborators.makeCourseStateQuery = [](QObject *owner) {
        return new RequestCourseState(owner);
    };
    collaborators.startRealtimeReport = [] {
        WebsocketManager::instance()->starSendRealTimeSys();
    };
    collaborators.stopRealtimeReport = [] {
        WebsocketManager::instance()->stopSendRealTimeSys();
    };
    auto *window = new MainWindow(collaborators, parent);
    if (PenTabletPart *tablets = penTablets(penManager))
        window->setExDrawingManager(tablets);
    if (collaborators.engine) {
        auto *release = new HeapReleaseAfterReturn(createHeapRelease(), HeapReleaseAfterReturn::kSettleMs, window);
        QObject::connect(collaborators.engine, &VideoEngineBase::sigOnReconnected, release,
                         &HeapReleaseAfterReturn::onClassBack);
    }
    return window;
}

RecordRoom *createRecordingRoom(ExtensiableDrawingManager *penManager, QWidget *parent)
{
    RecordRoom::Collaborators collaborators;
    collaborators.parts = programParts();
    collaborators.engine = AgoraController::instance();
    auto *room = new RecordRoom(collaborators, parent);
    if (PenTabletPart *tablets = penTablets(penManager))
        room->setExDrawingManager(tablets);
    return room;
}

QWidget *AppLessonWindows::createClassWindow(ExtensiableDrawingManager *penManager)
{
    return createClassroomWindow(penManager);
}

QWidget *AppLessonWindows::createRecordRoom(ExtensiableDrawingManager *penManager)
{
    return createRecordingRoom(penManager);
}
