#pragma once

class ExtensiableDrawingManager;
class MainWindow;
class QWidget;

// How the lobby's bridge opens a classroom: the window over this program's
// parts, with the pen-tablet manager handed in. The caller owns the window.
MainWindow *createClassroomWindow(ExtensiableDrawingManager *penManager, QWidget *parent = nullptr);
