#include "lessonwindowparts.h"

#include "classroomparts.h"
#include "log/tavrolog.h"
#include "util/screenscale.h"

#include <QPropertyAnimation>
#include <QWidget>

namespace LessonWindowParts {

void prepareMiniBoard(MiniBoardPart *board, const QString &userId, QWidget *window, int titleBarHeight)
{
    board->setCurrentUserId(userId);
    board->initSaveFolder();
    struct Cursor
    {
        int penStatus;
        const char *image;
        int hotX;
        int hotY;
    };
    static const Cursor cursors[] = {
        {290, ":/images/penCursor.png", 0, 20},    {16, ":/images/eraserCursor.png", 13, 15},
        {18, ":/images/eraserCursor.png", 13, 15}, {17, ":/images/eraserCursor.png", 13, 15},
        {1, ":/images/handCursor.png", 10, 11},    {306, ":/images/textCursor.png", 2, 2},
    };
    for (const Cursor &cursor : cursors)
        board->setPenCursor(cursor.penStatus, QString::fromLatin1(cursor.image), cursor.hotX, cursor.hotY);
    QWidget *widget = board->widget();
    widget->resize(window->width(), window->height() - titleBarHeight);
    widget->move(0, titleBarHeight);
    widget->setMouseTracking(true);
    widget->installEventFilter(window);
    board->applyFontSettings();
    board->start();
}

bool applyDrawingTool(ToolBarPart *toolBar, int button)
{
    switch (button) {
    case ToolBarPart::Pen:
        TLOG_ACTION(QStringLiteral("Click Pen Button from MainWindow"));
        toolBar->selectPenTool();
        return true;
    case ToolBarPart::Char:
        TLOG_ACTION(QStringLiteral("Click Text Button from MainWindow"));
        toolBar->selectTextTool();
        return true;
    case ToolBarPart::Graph:
        TLOG_ACTION(QStringLiteral("Click Graph Button from MainWindow"));
        toolBar->selectGraphTool();
        return true;
    case ToolBarPart::Pallete:
        TLOG_ACTION(QStringLiteral("Click Pallete Button from MainWindow"));
        toolBar->applyPenColor();
        return true;
    default:
        return false;
    }
}

QRect placeToolBar(QWidget *window, QWidget *bar, int titleBarHeight, bool isCentered, bool isAnimated, int animationMs)
{
    const int x = window->width() - bar->width() - dpiScaledWidth(20);
    const int y = isCentered ? int((window->height() - bar->height()) * 0.5) : titleBarHeight + dpiScaledHeight(20);
    const QPoint target(x, y);
    if (isAnimated) {
        auto *animation = new QPropertyAnimation(bar, "pos", bar);
        animation->setDuration(animationMs);
        animation->setStartValue(bar->pos());
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        bar->move(target);
    }
    return QRect(target, bar->size());
}

QRect buttonUnderToolBar(const QWidget *window, const QRect &toolBarRect)
{
    return QRect(window->width() - dpiScaledWidth(70), toolBarRect.bottom() + dpiScaledHeight(125), dpiScaledWidth(50),
                 dpiScaledHeight(50));
}

PenTabletLook penTabletLook(bool connected)
{
    if (connected)
        return {QStringLiteral(":/images/bar_handwriting_enabled.png"), QStringLiteral("手写笔状态: 已连接")};
    return {QStringLiteral(":/images/bar_handwriting_disabled.png"), QStringLiteral("手写笔状态: 未连接")};
}

void showCentred(QWidget *dialog, const QWidget *window)
{
    if (dialog->isVisible())
        return;
    dialog->move((window->width() - dialog->width()) / 2, (window->height() - dialog->height()) / 2);
    dialog->show();
    dialog->raise();
}

void silence(const QList<QObject *> &parts, const QObject *window)
{
    for (QObject *part : parts) {
        if (!part)
            continue;
        QObject::disconnect(part, nullptr, window, nullptr);
        part->blockSignals(true);
    }
}

} // namespace LessonWindowParts
