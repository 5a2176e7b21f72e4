#pragma once

class ExtensiableDrawingManager;
class MainWindow;
class QWidget;
class RecordRoom;

// How the lobby's bridge opens a classroom: the window over this program's
// parts, with the pen-tablet manager handed in. The caller owns the window.
MainWindow *createClassroomWindow(ExtensiableDrawingManager *penManager, QWidget *parent = nullptr);
// The recording room over the same parts, previewing the process's camera.
RecordRoom *createRecordingRoom(ExtensiableDrawingManager *penManager, QWidget *parent = nullptr);

#include "lessonwindows.h"

// The bridge's lesson windows in this program: the two above.
class AppLessonWindows : public LessonWindowFactory
{
public:
    QWidget *createClassWindow(ExtensiableDrawingManager *penManager) override;
    QWidget *createRecordRoom(ExtensiableDrawingManager *penManager) override;
};
