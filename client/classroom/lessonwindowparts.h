#pragma once

#include <QList>
#include <QRect>
#include <QString>

class MiniBoardPart;
class QObject;
class QWidget;
class ToolBarPart;

// What the class window and the recording room do alike with their parts.
namespace LessonWindowParts {

// The user, the save folder and the pen cursors; then the board covers the
// window below its title bar, tracks the mouse for the window's filter, takes
// the text-box font settings and starts.
void prepareMiniBoard(MiniBoardPart *board, const QString &userId, QWidget *window, int titleBarHeight);

// The pen, text, graph and palette buttons, each logged; false for the
// others, which the window or the presenter act on.
bool applyDrawingTool(ToolBarPart *toolBar, int button);

// Moves the toolbar to the window's right edge, vertically centred or under
// the title bar, gliding over animationMs or at once; its rectangle there.
QRect placeToolBar(QWidget *window, QWidget *bar, int titleBarHeight, bool isCentered, bool isAnimated,
                   int animationMs);
// Where the round button under that toolbar rectangle goes.
QRect buttonUnderToolBar(const QWidget *window, const QRect &toolBarRect);

// The title bar's pen-tablet icon and the text of its hover tip.
struct PenTabletLook
{
    QString image;
    QString text;
};
PenTabletLook penTabletLook(bool connected);

// Shows the dialog in the middle of the window, unless it shows already.
void showCentred(QWidget *dialog, const QWidget *window);

// Nothing of the parts reaches the window any more: it is going.
void silence(const QList<QObject *> &parts, const QObject *window);

} // namespace LessonWindowParts
