#include "lessonwindowfactory.h"

#include "agoracontroller.h"
#include "appclassroomparts.h"
#include "classroompartadapters.h"
#include "extensiabledrawingmanager.h"
#include "mainwindow.h"

MainWindow *createClassroomWindow(ExtensiableDrawingManager *penManager, QWidget *parent)
{
    static AppClassroomParts parts;
    MainWindow::Collaborators collaborators;
    collaborators.parts = &parts;
    // The recorder whose failures the window shows is the one the lesson's
    // engine controller starts.
    if (AgoraController::hasInstance())
        collaborators.recorder = AgoraController::instance()->recorder();
    auto *window = new MainWindow(collaborators, parent);
    if (penManager) {
        auto *adapter = penManager->findChild<PenTabletAdapter *>(QString(), Qt::FindDirectChildrenOnly);
        window->setExDrawingManager(adapter ? adapter : new PenTabletAdapter(penManager));
    }
    return window;
}
