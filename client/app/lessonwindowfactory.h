#pragma once

class ExtensiableDrawingManager;
class MainWindow;
class QWidget;

// How the lobby's bridge opens a classroom: the window over this program's
// parts, with the pen-tablet manager handed in. The caller owns the window.
MainWindow *createClassroomWindow(ExtensiableDrawingManager *penManager, QWidget *parent = nullptr);

#include "lessonwindows.h"

// The bridge's lesson windows in this program: the class window above. This
// build has no recording room window yet: entering one opens nothing.
class AppLessonWindows : public LessonWindowFactory
{
public:
    QWidget *createClassWindow(ExtensiableDrawingManager *penManager) override;
    QWidget *createRecordRoom(ExtensiableDrawingManager *penManager) override;
};
