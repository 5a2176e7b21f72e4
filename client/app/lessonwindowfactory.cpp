#include "lessonwindowfactory.h"

#include "agoracontroller.h"
#include "appclassroomparts.h"
#include "classroompartadapters.h"
#include "downloadfactory.h"
#include "extensiabledrawingmanager.h"
#include "mainwindow.h"
#include "requestcoursestate.h"
#include "status/websocketmanager.h"
#include "whiteboardparts.h"
#include "writingsynccontext.h"

MainWindow *createClassroomWindow(ExtensiableDrawingManager *penManager, QWidget *parent)
{
    // The document view draws on the whiteboard's boards and shows shared
    // pictures through the program's downloads.
    // Kept to the process's end: windows made from them may outlive main().
    static auto *boardParts = new WhiteboardParts(WritingSyncContext::processWide());
    static AppClassroomParts parts([] {
        AppClassroomParts::Collaborators parts;
        parts.boardParts = boardParts;
        parts.downloads = DownloadFactory::installed();
        return parts;
    }());
    MainWindow::Collaborators collaborators;
    collaborators.parts = &parts;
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
    if (penManager) {
        auto *adapter = penManager->findChild<PenTabletAdapter *>(QString(), Qt::FindDirectChildrenOnly);
        window->setExDrawingManager(adapter ? adapter : new PenTabletAdapter(penManager));
    }
    return window;
}

QWidget *AppLessonWindows::createClassWindow(ExtensiableDrawingManager *penManager)
{
    return createClassroomWindow(penManager);
}

QWidget *AppLessonWindows::createRecordRoom(ExtensiableDrawingManager *)
{
    return nullptr;
}
