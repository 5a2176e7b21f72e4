// The mini board's content area: its sizes from the board's, the maximise
// toggle, the title-bar drag and the teacher's edge resize.
#include "miniboard.h"

#include "mainwindowtoolbarwidget.h"
#include "util/screenscale.h"
#include "writingsynchronizer.h"

#include <nyDraw/drawpanel.h>

#include <QDebug>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace {
// How far from the content area's border the pointer may rest to grab an edge.
const int kEdgeGrip = 2;
// Where an overflowing content area is put back, from the board's right or
// bottom edge; in pixels as they are, unlike the scaled placement.
const int kOverflowMargin = 70;
// Gap between the content area and the board's right and bottom edges after a resize; both
// directions go through scaledHeight().
const int kPlacementMargin = 70;

// Both ends count, so a grip of 2 covers three pixels.
bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}
} // namespace

// Works out every size from the board's. With a board of 1200x900, a title of 37 and a toolbar of
// 208, the normal size is 300x300 and the largest 800x600, placed at (330, 230) if the margin
// scales to 70. The surface is then 780 wide and 600 - 37 - 1 - 7 = 555 high.
void miniBoard::resizeEvent(QResizeEvent *event)
{
    BoxShadowWidget::resizeEvent(event);
    const int boardWidth = width();
    const int boardHeight = height();
    const int titleHeight = m_titleBar->maximumHeight();
    const int toolBarHeight = m_toolBar->height();
    const int lineHeight = m_line->maximumHeight();

    m_normalWidth = boardWidth / 4;
    // A third of the board, unless the title and toolbar would not fit. With a board 600 high, 200
    // is not above 37 + 208 = 245, so the height becomes 255.
    m_normalHeight = boardHeight / 3 > titleHeight + toolBarHeight ? boardHeight / 3 : titleHeight + toolBarHeight + 10;
    // Divides before multiplying, so the result is an even number: a width of 1001 gives 333 * 2 =
    // 666.
    m_maxWidth = (boardWidth / 3) * 2;
    m_maxHeight = (boardHeight / 3) * 2;

    // The drawing surface always has the size of the largest content area; a
    // smaller content area scrolls over it, so both sides' strokes are
    // normalised against surfaces of the same shape.
    const QRect surface(0, 0, m_maxWidth - 20, m_maxHeight - titleHeight - lineHeight - 7);
    m_content->setGeometry(boardWidth - m_maxWidth - scaledHeight(kPlacementMargin),
                           boardHeight - m_maxHeight - scaledHeight(kPlacementMargin), m_maxWidth, m_maxHeight);
    m_scrollContents->setGeometry(surface);
    // The scroll area resizes its contents to the view, so without a fixed size the surface would
    // shrink with the content area and there would be nothing to scroll.
    m_scrollContents->setFixedSize(surface.size());
    m_drawPanel->setGeometry(surface);
    m_drawPanel->setNormalizeCoordinate(surface);
    qDebug() << "mini board" << size() << "content" << m_content->geometry() << "surface" << surface;
}

// Limits the size first and the position after, because the overflow checks need the final width
// and height. It does not enforce the normal size as a minimum; dragEdge() and on_btnMax_clicked()
// see to that before they call.
void miniBoard::changeContentRect(QRect wanted)
{
    // The largest content area, exactly: never a pixel wider or higher.
    if (wanted.width() > m_maxWidth)
        wanted.setWidth(m_maxWidth);
    if (wanted.height() > m_maxHeight)
        wanted.setHeight(m_maxHeight);
    // An overflowing area is not set flush with the edge but moved further in. On a board 1200
    // wide, an area 800 wide at 500 would end at 1300, so it goes to 1200 - 800 - 70 = 330.
    if (wanted.left() + wanted.width() > width())
        wanted.moveLeft(width() - wanted.width() - kOverflowMargin);
    if (wanted.top() + wanted.height() > height())
        wanted.moveTop(height() - wanted.height() - kOverflowMargin);

    // Both directions have to be at their largest; an area at full width but less height still
    // shows the other icon.
    const bool maximised = wanted.width() >= m_maxWidth && wanted.height() >= m_maxHeight;
    m_btnMax->setIcon(
        QIcon(maximised ? QStringLiteral(":/images/bar_max.png") : QStringLiteral(":/images/bar_normal.png")));

    m_content->move(wanted.topLeft());
    m_content->resize(wanted.size());
    qDebug() << "mini board content wanted" << wanted << "now" << m_content->geometry();

    // Sends the geometry the widget really took, which its own size limits may make differ from
    // the wanted one.
    sendContentRect(m_content->geometry());
    repaintBoard();
}

// Goes to the largest size if either direction is below it, and back to the normal size otherwise.
// The top left corner is kept, and changeContentRect() moves the area in if it would now overflow.
void miniBoard::on_btnMax_clicked()
{
    const QRect now = m_content->geometry();
    const bool belowMaximum = now.width() < m_maxWidth || now.height() < m_maxHeight;
    const QSize size = belowMaximum ? QSize(m_maxWidth, m_maxHeight) : QSize(m_normalWidth, m_normalHeight);
    changeContentRect(QRect(now.topLeft(), size));
}

void miniBoard::repaintBoard()
{
    update();
    m_drawPanel->viewport()->update();
}

// Sorts events by the widget they were meant for. Returning true ends an event here; false lets
// the widget handle it as usual. The toolbar is placed on both sides, while the edge handling runs
// for the teacher only.
bool miniBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_titleBar)
        return titleBarEvent(event) || BoxShadowWidget::eventFilter(watched, event);
    if (watched == m_content) {
        if (event->type() == QEvent::Resize)
            placeToolBar();
        if (isTeacher() && contentAreaEvent(event))
            return true;
    } else if (watched == m_scrollContents && isTeacher()) {
        // The panel's unused input stops here: it must not reach the content
        // area's edge handling below it.
        switch (event->type()) {
        case QEvent::Leave:
            m_content->setFocusPolicy(Qt::ClickFocus);
            m_titleBar->setFocusPolicy(Qt::ClickFocus);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
        case QEvent::Wheel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
            return true;
        // Paint, resize and layout events have to pass, or the scroll contents would no longer be
        // drawn or laid out.
        default:
            break;
        }
    } else if (m_drawPanel && watched == m_drawPanel->viewport() && event->type() == QEvent::Wheel) {
        // Scrolling drops an edge picked by an earlier hover. The wheel event itself goes on, so
        // the panel still gets it.
        m_resizeEdge = EdgeNone;
        m_content->setCursor(Qt::ArrowCursor);
    }
    return BoxShadowWidget::eventFilter(watched, event);
}

// Handles the drag that moves the content area. Presses, releases and moves end here, so they do
// not reach the content area below, where a press would start an edge resize.
bool miniBoard::titleBarEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_isTitleDragging = true;
            // Kept in the title bar's coordinates. The bar sits at the content area's top left, so
            // this is also the grab point within the content area.
            m_dragStart = mouse->pos();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_isTitleDragging = false;
        return true;
    case QEvent::MouseMove: {
        if (!m_isTitleDragging)
            return true;
        // In board coordinates, as move() needs. Grabbed at (40, 10) with the cursor at (500,
        // 300), the area would go to (460, 290). If it is 800x600 on a board of 1200x900, x is
        // held at 400 and y stays 290.
        const QPoint cursor = m_titleBar->mapTo(this, static_cast<QMouseEvent *>(event)->pos());
        int x = qMax(0, cursor.x() - m_dragStart.x());
        int y = qMax(0, cursor.y() - m_dragStart.y());
        if (x + m_content->width() > width())
            x = width() - m_content->width();
        if (y + m_content->height() > height())
            y = height() - m_content->height();
        m_content->move(x, y);
        sendContentRect(m_content->geometry());
        update();
        return true;
    }
    case QEvent::Enter:
        // The pointer has left the border for the title, so an edge found by hovering no longer
        // applies.
        clearEdge();
        return false;
    default:
        return false;
    }
}

// The edge is chosen while no button is down and stays fixed during a drag. A press away from the
// border sets m_isEdgeResizing with EdgeNone, so moving on to a border with the button held
// resizes nothing.
bool miniBoard::contentAreaEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint globalPos = static_cast<QMouseEvent *>(event)->globalPos();
        if (m_isEdgeResizing && m_resizeEdge != EdgeNone)
            dragEdge(globalPos);
        else if (!m_isEdgeResizing)
            hoverEdge(globalPos);
        return true;
    }
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_isEdgeResizing = true;
        return true;
    // The edge is kept after the release; the next move with no button down works it out again.
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_isEdgeResizing = false;
            if (m_resizeEdge != EdgeNone) {
                m_content->releaseMouse();
                m_content->setCursor(Qt::ArrowCursor);
            }
        }
        return true;
    // The pointer is removed through the synchroniser, and a found edge is dropped so that the
    // resize cursor does not stay behind.
    case QEvent::Leave:
        m_synchronizer->removePointer();
        if (m_resizeEdge != EdgeNone)
            clearEdge();
        return true;
    case QEvent::Enter:
        emit sigContentEnter();
        return false;
    default:
        return false;
    }
}

// The top border is not tested, as the title bar fills it and takes the mouse there. For an area
// spanning 100 to 899 across the screen, the left grip is 100 to 102 and the right one 897 to 899.
void miniBoard::hoverEdge(const QPoint &globalPos)
{
    const QPoint topLeft = m_content->mapToGlobal(QPoint(0, 0));
    const QPoint bottomRight = m_content->mapToGlobal(QPoint(m_content->width() - 1, m_content->height() - 1));
    const int x = globalPos.x();
    const int y = globalPos.y();
    const bool nearLeft = within(x, topLeft.x(), topLeft.x() + kEdgeGrip);
    const bool nearRight = within(x, bottomRight.x() - kEdgeGrip, bottomRight.x());
    const bool nearBottom = within(y, bottomRight.y() - kEdgeGrip, bottomRight.y());

    Qt::CursorShape cursor = Qt::ArrowCursor;
    // Corners are tested before the sides, because a point in a corner also meets the test of a
    // single side.
    if (nearRight && nearBottom) {
        m_resizeEdge = EdgeBottomRight;
        cursor = Qt::SizeFDiagCursor;
    } else if (nearLeft && nearBottom) {
        m_resizeEdge = EdgeBottomLeft;
        cursor = Qt::SizeBDiagCursor;
    } else if (nearLeft) {
        m_resizeEdge = EdgeLeft;
        cursor = Qt::SizeHorCursor;
    } else if (nearRight) {
        m_resizeEdge = EdgeRight;
        cursor = Qt::SizeHorCursor;
    } else if (nearBottom) {
        m_resizeEdge = EdgeBottom;
        cursor = Qt::SizeVerCursor;
    } else {
        m_resizeEdge = EdgeNone;
    }
    m_content->setCursor(cursor);
}

// Moves only the chosen edges and never asks for less than the normal size. The result goes
// through changeContentRect(), which applies the upper limits and sends the new view.
void miniBoard::dragEdge(const QPoint &globalPos)
{
    QRect wanted = m_content->geometry();
    const QPoint topLeft = wanted.topLeft();
    const QPoint bottomRight = wanted.bottomRight();
    // Board coordinates, the same as those of the content area's geometry.
    const QPoint cursor = mapFromGlobal(globalPos);
    const int edge = m_resizeEdge;

    if (edge == EdgeLeft || edge == EdgeTopLeft || edge == EdgeBottomLeft) {
        // setLeft() keeps the right edge, so a step that would get too narrow is skipped. With the
        // right edge at 899 and a normal width of 300, a cursor at 500 is taken (399), one at 650
        // is not (249).
        if (bottomRight.x() - cursor.x() > m_normalWidth)
            wanted.setLeft(cursor.x());
    }
    if (edge == EdgeRight || edge == EdgeBottomRight || edge == EdgeTopRight) {
        const int w = cursor.x() - topLeft.x();
        // setWidth() keeps the left edge, so here the width can simply stop at the normal one:
        // left 100 and cursor 350 give 250, raised to 300.
        wanted.setWidth(w > m_normalWidth ? w : m_normalWidth);
    }
    if (edge == EdgeTop || edge == EdgeTopLeft || edge == EdgeTopRight) {
        if (bottomRight.y() - cursor.y() > m_normalHeight)
            wanted.setTop(cursor.y());
    }
    if (edge == EdgeBottom || edge == EdgeBottomLeft || edge == EdgeBottomRight) {
        const int h = cursor.y() - topLeft.y();
        wanted.setHeight(h > m_normalHeight ? h : m_normalHeight);
    }
    changeContentRect(wanted);
}

void miniBoard::clearEdge()
{
    m_resizeEdge = EdgeNone;
    m_content->releaseMouse();
    m_content->setCursor(Qt::ArrowCursor);
}

// Called when the content area is resized. At scale 1, an area of 800x600 puts the 48x208 toolbar
// at (732, 196).
void miniBoard::placeToolBar()
{
    const int titleHeight = m_titleBar->maximumHeight();
    const int x = m_content->width() - m_toolBar->width() - dpiScaledWidth(20);
    const int y = (m_content->height() - m_toolBar->height()) / 2;
    // Never above the title's lower edge: in an area 255 high the middle would be 23, so a title
    // of 37 moves the toolbar down to 37, and it ends at 245.
    m_toolBar->move(x, y > titleHeight ? y : titleHeight);
}
