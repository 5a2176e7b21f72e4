#include "videomovablewidget.h"

#include "util/screenscale.h"
#include "videoshadewidget.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

constexpr int kBand = 10; // width of the edge and corner bands
constexpr int kRightStrip = 68; // the classroom window's right strip stays free

// A peer's number scaled from its screen width to ours, in 64 bits: the
// product of two ints overflows int. The result is held within Qt's largest
// widget size, so the rectangle arithmetic after it (left + width) cannot
// overflow either; applyGeometry brings the box inside the parent anyway.
int scaledFromPeer(int value, int ownWidth, int referenceWidth)
{
    const qint64 scaled = qint64(value) * ownWidth / referenceWidth;
    return int(qBound<qint64>(0, scaled, QWIDGETSIZE_MAX));
}

} // namespace

VideoMovableWidget::VideoMovableWidget(QWidget *parent, const QRect &screenRect)
    : QWidget(parent)
    , m_screenRect(screenRect)
    , m_defaultSize(screenRect.width() * 220 / 1600, screenRect.width() * 660 / 6400)
    , m_savedGeometry(QPoint(0, 0), m_defaultSize)
{
    setObjectName(QStringLiteral("VideoMovableWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(m_defaultSize);
    setMinimumSize(m_defaultSize);
    setMouseTracking(true);
    createOverlays();
}

VideoMovableWidget::~VideoMovableWidget() = default;

QRect VideoMovableWidget::firstScreenRect()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QRect() : screens.first()->geometry();
}

void VideoMovableWidget::setOptions(bool movable, bool showLockButton, bool showHideButton, bool localCamera)
{
    m_movable = movable;
    m_localCamera = localCamera;
    if (!showLockButton)
        m_shade->hideLockButton();
    if (!showHideButton)
        m_shade->hideHideButton();
}

void VideoMovableWidget::setCameraSwitch(std::function<void(bool)> enableVideo)
{
    m_cameraSwitch = std::move(enableVideo);
}

void VideoMovableWidget::setVideoShown(bool shown)
{
    const bool wasShown = m_videoShown;
    m_videoShown = shown;
    if (m_localCamera && m_cameraSwitch)
        m_cameraSwitch(shown);
    if (shown) {
        setMinimumSize(m_defaultSize);
        m_shade->setShaded(true);
        applyGeometry(m_savedGeometry);
    } else {
        // A second hide keeps the size to come back to.
        if (wasShown)
            m_savedGeometry = geometry();
        setMinimumSize(kHiddenWidth, kHiddenHeight);
        m_shade->setShaded(false);
        applyGeometry(QRect(geometry().topLeft(), QSize(kHiddenWidth, kHiddenHeight)));
    }
    emit sigShowVideo(shown);
    m_shade->setVideoShown(shown);
}

void VideoMovableWidget::syncGeometry(int x, int y, int width, int height, int referenceWidth, int referenceHeight)
{
    // A peer's numbers: sizes and references that are not positive and
    // negative positions mean nothing here.
    if (width <= 0 || height <= 0 || referenceWidth <= 0 || referenceHeight <= 0 || x < 0 || y < 0)
        return;
    raise();
    const int own = m_screenRect.width();
    const QPoint position(scaledFromPeer(x, own, referenceWidth), scaledFromPeer(y, own, referenceWidth));
    const QSize size = m_videoShown
        ? QSize(scaledFromPeer(width, own, referenceWidth), scaledFromPeer(height, own, referenceWidth))
        : QSize(kHiddenWidth, kHiddenHeight);
    m_lastReported = QRect(position, size);
    applyGeometry(m_lastReported);
}

void VideoMovableWidget::reportGeometry()
{
    if (!parentWidget())
        return;
    emitSizeChange(geometry());
}

void VideoMovableWidget::setLocked(bool locked)
{
    m_shade->setLocked(locked);
}

void VideoMovableWidget::slotShowVideo(bool bShow)
{
    setVideoShown(bShow);
    reportGeometry();
}

void VideoMovableWidget::createOverlays()
{
    m_hoverLayer = new QWidget(this);
    m_hoverLayer->setMouseTracking(true);
    m_hoverLayer->setStyleSheet(QStringLiteral("QWidget{background:rgba(0,0,0,0);}"));
    m_hoverLayer->hide();
    m_shade = new VideoShadeWidget(this);
    m_shade->hide();
    connect(m_shade, &VideoShadeWidget::sigLock, this, &VideoMovableWidget::sigLockStudent);
    connect(m_shade, &VideoShadeWidget::sigShowVideo, this, &VideoMovableWidget::slotShowVideo);
    placeOverlays();
}

void VideoMovableWidget::placeOverlays()
{
    m_hoverLayer->setGeometry(0, 0, width(), height());
    m_shade->setGeometry(0, height() - height() / 2, width(), height() / 2);
}

void VideoMovableWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_movable || !parentWidget()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = false;
    raise();
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    if (m_dragRegion == DragNone)
        m_pressOffset = event->globalPos() - frameGeometry().topLeft();
    else
        grabMouse();
}

void VideoMovableWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_movable && parentWidget()) {
        if (!m_pressed) {
            hitTest(mapToParent(event->pos()));
        } else if (event->buttons() == Qt::NoButton) {
            m_pressed = false;
        } else if (m_dragRegion == DragNone) {
            moveDrag(event->globalPos());
        } else {
            resizeDrag(mapToParent(event->pos()));
        }
    }
    QWidget::mouseMoveEvent(event);
}

void VideoMovableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_movable && parentWidget() && event->button() == Qt::LeftButton) {
        m_pressed = false;
        if (m_dragRegion != DragNone) {
            if (mouseGrabber() == this)
                releaseMouse();
            setCursor(Qt::ArrowCursor);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoMovableWidget::enterEvent(QEvent *event)
{
    if (m_movable) {
        m_hoverLayer->raise();
        m_shade->raise();
        m_hoverLayer->show();
        m_shade->show();
    }
    QWidget::enterEvent(event);
}

void VideoMovableWidget::leaveEvent(QEvent *event)
{
    m_hoverLayer->hide();
    m_shade->hide();
    QWidget::leaveEvent(event);
}

void VideoMovableWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void VideoMovableWidget::hitTest(const QPoint &pointer)
{
    if (!m_videoShown) {
        // A hidden tile moves but does not resize.
        m_dragRegion = DragNone;
        setCursor(Qt::ArrowCursor);
        return;
    }
    const QRect box = geometry();
    const int px = pointer.x();
    const int py = pointer.y();
    const bool left = box.left() <= px && px <= box.left() + kBand;
    const bool right = box.right() - kBand <= px && px <= box.right();
    const bool top = box.top() <= py && py <= box.top() + kBand;
    const bool bottom = box.bottom() - kBand <= py && py <= box.bottom();
    if (left && top)
        m_dragRegion = DragTopLeft;
    else if (right && bottom)
        m_dragRegion = DragBottomRight;
    else if (left && bottom)
        m_dragRegion = DragBottomLeft;
    else if (right && top)
        m_dragRegion = DragTopRight;
    else if (left)
        m_dragRegion = DragLeft;
    else if (right)
        m_dragRegion = DragRight;
    else if (top)
        m_dragRegion = DragTop;
    else if (bottom)
        m_dragRegion = DragBottom;
    else
        m_dragRegion = DragNone;

    switch (m_dragRegion) {
    case DragTopLeft:
    case DragBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case DragBottomLeft:
    case DragTopRight:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case DragLeft:
    case DragRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case DragTop:
    case DragBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case DragNone:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void VideoMovableWidget::moveDrag(const QPoint &globalPointer)
{
    const QSize parent = parentWidget()->size();
    int x = qMax(0, globalPointer.x() - m_pressOffset.x());
    int y = qMax(0, globalPointer.y() - m_pressOffset.y());
    if (x + width() >= parent.width() - freeRightStrip())
        x = parent.width() - freeRightStrip() - width();
    if (y + height() >= parent.height())
        y = parent.height() - height();
    move(x, y);
    announce("move", geometry());
}

void VideoMovableWidget::resizeDrag(const QPoint &pointer)
{
    const int wp = parentWidget()->width();
    const int hp = parentWidget()->height();
    const int px = pointer.x();
    const int py = pointer.y();
    const QRect box = geometry();
    const int l = box.left();
    const int t = box.top();
    const int r = box.right();
    const int b = box.bottom();
    QRect n = box;
    switch (m_dragRegion) {
    case DragTop:
        if (b - py > minimumHeight()) {
            const int x = r - 4 * (b - py) / 3;
            if (!(py > 0 && x > 0 && py < hp && x < wp))
                return;
            n.setY(py);
            n.setX(x);
        }
        break;
    case DragBottom: {
        const int h = py - t;
        const int w = 4 * h / 3;
        if (!(l + w > 0 && py > 0 && l + w < wp && py < hp))
            return;
        n.setWidth(w);
        n.setHeight(h);
        break;
    }
    case DragLeft:
    case DragTopLeft:
        if (r - px > minimumWidth()) {
            const int y = b - 3 * (r - px) / 4;
            if (!(px > 0 && y > 0 && px < wp && y < hp))
                return;
            n.setX(px);
            n.setY(y);
        }
        break;
    case DragRight:
    case DragBottomRight: {
        const int w = px - l;
        const int h = 3 * w / 4;
        if (!(px > 0 && t + h > 0 && px < wp && t + h < hp))
            return;
        n.setWidth(w);
        n.setHeight(h);
        break;
    }
    case DragBottomLeft:
        if (r - px > minimumWidth()) {
            const int h = 3 * (r - px) / 4;
            if (!(px > 0 && t + h > 0 && px < wp && t + h < hp))
                return;
            n.setX(px);
            n.setHeight(h);
        }
        break;
    case DragTopRight:
        if (px - l > minimumWidth()) {
            const int w = px - l;
            const int h = 3 * w / 4;
            if (!(px > 0 && b - h > 0 && px < wp && b - h < hp))
                return;
            n.setY(b - h);
            n.setWidth(w);
        }
        break;
    case DragNone:
        return;
    }
    announce("resize", n);
    applyGeometry(n);
}

void VideoMovableWidget::applyGeometry(QRect r)
{
    if (!parentWidget()) {
        setGeometry(r);
        return;
    }
    const int wp = parentWidget()->width();
    const int hp = parentWidget()->height();
    // The box never gets smaller than its minimum, whatever is asked.
    r.setSize(r.size().expandedTo(minimumSize()));
    if (QRect(0, 0, wp, hp).contains(r)) {
        setGeometry(r);
        return;
    }
    if (r.width() > wp || r.height() > hp) {
        if (3 * wp / 4 > hp)
            r.setSize(QSize(4 * hp / 3, hp));
        else
            r.setSize(QSize(wp, 3 * wp / 4));
    }
    setGeometry(r);
    // The box may be larger than asked (its minimum size): push what it
    // really covers back inside, right edge first, then the bottom.
    if (x() + width() > wp)
        move(wp - width(), y());
    if (y() + height() > hp)
        move(x(), hp - height());
}

void VideoMovableWidget::announce(const char *what, const QRect &geometry)
{
    if (geometry == m_lastReported)
        return;
    m_lastReported = geometry;
    qDebug() << what << geometry << m_videoShown;
    emitSizeChange(geometry);
}

void VideoMovableWidget::emitSizeChange(const QRect &geometry)
{
    emit sigSizeChange(m_videoShown ? 1 : 0, geometry.x(), geometry.y(), geometry.width(), geometry.height(),
                       m_screenRect.width(), m_screenRect.height(), parentWidget()->width() - freeRightStrip(),
                       parentWidget()->height());
}

int VideoMovableWidget::freeRightStrip() const
{
    return dpiScaledWidth(kRightStrip);
}
