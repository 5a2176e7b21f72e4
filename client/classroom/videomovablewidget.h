#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class VideoShadeWidget;

// Where the pointer is over a camera window: an edge or corner to resize
// from, or none (the inside, which moves the window).
enum DragRegion {
    DragTop = 0,
    DragBottom = 1,
    DragLeft = 2,
    DragRight = 3,
    DragTopLeft = 4,
    DragBottomLeft = 5,
    DragBottomRight = 6,
    DragTopRight = 7,
    DragNone = 8,
};

// The floating box that shows a camera inside its parent: it can be dragged
// and resized (about 4:3) within the parent, hidden to a small tile, and
// locked. Every move, resize and hide is announced with sigSizeChange so the
// peer can follow; the peer's geometry comes back through syncGeometry,
// scaled by the ratio of the two screens' widths. Sizes follow the width of
// the application's first screen, taken at construction.
class VideoMovableWidget : public QWidget
{
    Q_OBJECT
public:
    // screenRect is the first screen's geometry; tests hand in others.
    explicit VideoMovableWidget(QWidget *parent, const QRect &screenRect = firstScreenRect());
    ~VideoMovableWidget() override;

    static QRect firstScreenRect();
    static constexpr int kHiddenWidth = 86;
    static constexpr int kHiddenHeight = 98;

    // Called once by the owner right after construction; a button hidden
    // here stays hidden.
    void setOptions(bool movable, bool showLockButton, bool showHideButton, bool localCamera);
    // What turns the local camera on and off when a local-camera box is
    // shown or hidden (the RTC controller's enableVideo).
    void setCameraSwitch(std::function<void(bool)> enableVideo);

    bool isVideoShown() const { return m_videoShown; }
    void setVideoShown(bool shown);
    // The peer's geometry in its screen of referenceWidth, scaled to ours.
    void syncGeometry(int x, int y, int width, int height, int referenceWidth, int referenceHeight);
    void reportGeometry();
    void setLocked(bool locked);

    DragRegion dragRegion() const { return m_dragRegion; }

public slots:
    void slotShowVideo(bool bShow);

signals:
    void sigSizeChange(int bShow, int positionX, int positionY, int width, int height, int screenWidth,
                       int screenHeight, int parentWidth, int parentHeight);
    void sigLockStudent(bool bLock);
    void sigShowVideo(bool bShow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createOverlays();
    void placeOverlays();
    void hitTest(const QPoint &pointer);
    void moveDrag(const QPoint &globalPointer);
    void resizeDrag(const QPoint &pointer);
    void applyGeometry(QRect r);
    // Stores the geometry as the last reported one and announces it, unless
    // it is what was reported last.
    void announce(const char *what, const QRect &geometry);
    void emitSizeChange(const QRect &geometry);
    int freeRightStrip() const;

    QRect m_lastReported;
    bool m_pressed = false;
    QPoint m_pressOffset;
    DragRegion m_dragRegion = DragNone;
    QRect m_screenRect;
    QSize m_defaultSize;
    QWidget *m_hoverLayer = nullptr;
    VideoShadeWidget *m_shade = nullptr;
    bool m_movable = true;
    QRect m_savedGeometry;
    bool m_videoShown = true;
    bool m_localCamera = false;
    std::function<void(bool)> m_cameraSwitch;
};
