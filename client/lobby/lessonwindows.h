#pragma once

class ExtensiableDrawingManager;
class QWidget;

// How the bridge makes the window of a lesson: the class window and the
// recording room belong to other subsystems, so the program hands in a
// factory and tests hand in their own. Each window is made without a parent
// and handed to the caller, who deletes it later.
//
// A class window has the signals sigClose(), sigClassOver(),
// sigUploadRecord(bool) and sigReload(); a recording room sigClose() and
// sigReload(). Both are given the pen-tablet manager (not owned).
class LessonWindowFactory
{
public:
    virtual ~LessonWindowFactory() = default;
    virtual QWidget *createClassWindow(ExtensiableDrawingManager *penManager) = 0;
    virtual QWidget *createRecordRoom(ExtensiableDrawingManager *penManager) = 0;
};
