#pragma once

#include "joinedshapes.h"
#include "keptpictures.h"
#include "picturetiles.h"
#include "savefolder.h"

#include <nyDraw/drawingpenstatus.h>
#include <nyDraw/pointdata.h>

#include <QBrush>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QRegion>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTransform>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

class DrawPanel;
class DrawScene;
class LogicalPage;
class LogicalShape;
class PageSaver;
class PictureRedraw;
class PictureSlice;
class SaveFolder;
class QBrush;
class QGraphicsEllipseItem;
class QGraphicsItem;
class QPainter;
class QPaintEvent;

// What the drawing panel keeps behind its exported class: its scene, the
// normalise rectangle and view scale, cursors, pointer markers and pen
// devices, the auto-save of its pages, the picture its paint path keeps, and
// the slots that turn the scene's local changes into the panel's signals.
class DrawPanelPrivate : public QObject
{
    Q_OBJECT
public:
    // The cursor shown while a tool is active: an image file read at each
    // change of tool, or a pixmap given outright.
    struct PenCursorEntry
    {
        QString path;
        QPixmap pixmap;
        int hotX = 0;
        int hotY = 0;
    };

    // The peer's stroke in progress, by its ids: it may be gone by its next point.
    struct PeerStroke
    {
        QString pageId;
        QString shapeId;
    };

    explicit DrawPanelPrivate(DrawPanel *panel);
    ~DrawPanelPrivate() override;

    void initScene();
    void updateCursor(DrawingPenStatus status);

    // Auto-save (drawpanel_save.cpp). A change saves the page it was on when
    // auto-save is on, in its place against the change's signal; the steps of
    // a drag only mark their page, which is written when the drag ends, on a
    // timer while it lasts, and when the panel goes. A save is taken from the
    // page at once and written on the saver's thread; a page whose save did
    // not reach the disk is marked again.
    void autoSave(const QString &pageId);
    void autoSaveLater(const QString &pageId);
    void saveMarkedPages();
    // The marked pages, no longer marked.
    QList<LogicalPage *> takeMarkedPages();
    QString currentPageId() const;
    void savePage(LogicalPage *page);
    // Adds the shapes the index lists to their pages, unless a page holds one of that id already.
    void loadIndex(const QString &indexName);
    void onPageWritten(const SaveFolder::Outcome &outcome, int requests);

    // The peer and pen devices (drawpanel_remote.cpp).
    // The shape the peer's change names; null when its page is unknown, and
    // then also when the page lacks it, after asking for the whole shape.
    LogicalShape *remoteShape(const QString &pageId, const QString &shapeId);
    // Maps a peer's shape into the panel and fills in its user; false when its ids are refused.
    bool prepareRemoteShape(const QString &userId, LogicalShape *shape, bool mapped);
    void penDevice(void (DrawScene::*pointer)(int, float, float, float), const QString &manufacturer,
                   const QString &version, float x, float y, float pressure);
    void removeLaserPointers();
    // The peer's stroke in progress as the shown page holds it; null when there is none.
    LogicalShape *peerStroke() const;
    // A stroke the peer started: it is live until it ends or the peer starts another.
    void beginPeerStroke(const QString &pageId, const QString &shapeId);
    // The peer's stroke in progress is done: the picture takes it.
    void settlePeerStroke();
    // Adds a point of the peer's to one of its shapes.
    void extendPeerShape(LogicalShape *shape, const std::function<void()> &extend);

    void placeBackground(const QBrush &brush, QSize size);
    void fitSceneToView(QSize size);
    // The rectangle the page's shapes are laid out in: every point of the
    // page that leaves or enters the panel is mapped with it. A page laid
    // out at another size keeps its own until it is shown again.
    QRectF layoutOf(const QString &pageId) const;
    // A point of the page leaving the panel, as a fraction of the page's rectangle.
    PointData normalized(PointData point, const QString &pageId) const;
    // Widget positions (tablet, touch, pen devices) in scene coordinates.
    QPointF toScene(const QPointF &widgetPos) const;

    // The page picture (drawpanel_picture.cpp): everything but the live
    // items, drawn once and kept, so that a live stroke repaints the area it
    // changed from the picture instead of drawing every shape under it.
    void paint(QPaintEvent *event);
    // What is painted over the picture at every paint instead of drawn into
    // it: the scene's live items, the peer's stroke in progress, the pointer
    // markers. Each change to them would otherwise change the picture, and a
    // GL viewport takes a changed picture as a new texture of the whole view.
    QList<QGraphicsItem *> liveItems() const;
    // Applies a change to a live item: the scene's reports of where it was and
    // is are no change of the picture. Answers those places in the viewport.
    QRegion changeLive(QGraphicsItem *item, const std::function<void()> &change);
    // The picture changed in that viewport area: the viewport is given it anew there.
    void pictureChanged(const QRegion &viewportArea);
    QRect toViewport(const QRectF &sceneRect) const;
    void markStale(const QRect &viewportArea);
    // What the whole picture depends on: when any of it changes, it is drawn anew.
    struct PictureView
    {
        QSize pixelSize;
        qreal ratio = 0;
        QTransform transform;
        QBrush viewBackground;
        QBrush sceneBackground;
        const LogicalPage *page = nullptr;
        bool operator==(const PictureView &other) const;
    };
    PictureView currentView() const;
    PictureLook lookOf(const PictureView &view);
    // Where and how an item lies and looks, as a number mixed to be summed with others.
    static size_t itemSeed(const QGraphicsItem *item);
    // The sum of the seeds of every item but the live ones and those that joined the page undrawn.
    size_t settledItemsHash() const;
    void syncPicture();
    // Keeps the picture of the page shown, when it shows all the page holds,
    // for a return to the page; before the scene turns to another.
    void keepPicture(const QString &nextPageId);
    // Shows the view from a picture kept of it, when its items are as they were; false when none.
    bool showKeptPicture(const PictureView &view);
    // One slice of the picture's work: the areas drawn anew first, then the
    // shapes that joined the page. Answers the viewport area it changed, and
    // queues the next slice while work is left.
    QRegion advancePicture();
    void startRedraw();
    // The painter on the redraw's image in the view's transform; answers the redrawn scene area.
    QRectF beginRedraw(QPainter &painter);
    // False when the slice ran out first.
    bool continueRedraw(PictureSlice &slice);
    QRegion finishRedraw();
    QRegion drawJoined(PictureSlice &slice);
    // Whether an item the picture shows lies above the item, where they overlap.
    bool hasDrawnItemAbove(const QGraphicsItem *item) const;
    // Paints the item over the picture; answers the viewport area.
    QRect drawOnTop(QGraphicsItem *item);
    void paintItem(QPainter &painter, QGraphicsItem *item, const QRectF &sceneArea);
    void queueContinuation();
    void continuePicture();

    DrawPanel *const q;
    std::map<int, PenCursorEntry> m_cursors;
    // The pointer markers, items of the scene, by key.
    std::map<QString, QGraphicsEllipseItem *> m_lasers;
    std::optional<PeerStroke> m_peerStroke;
    DrawScene *m_scene = nullptr;
    // Set when the panel has no parent to hand its scene to.
    std::unique_ptr<DrawScene> m_ownedScene;
    bool m_autoSave = true;
    std::shared_ptr<SaveFolder> m_saveFolder;
    // A child of the panel: it finishes its writes when the panel goes.
    PageSaver *m_saver = nullptr;
    // Pages changed by drag steps and not written since.
    QSet<QString> m_unsavedPages;
    QTimer m_saveTimer;
    QRectF m_normalizeRect {0, 0, 0, 0};
    bool m_explicitNormalize = false;
    // Registered pen devices, each as its manufacturer text followed by its version text.
    QStringList m_deviceKeys;
    double m_lastWidth = 1.0;
    double m_viewScale = 1.0;
    // The zoom of earlier resizes that placing a picture took off the view
    // and into the page's layout: lines keep the width it gave them.
    double m_layoutZoom = 1.0;
    QImage m_picture;
    PictureTiles m_tiles;
    PictureView m_pictureView;
    KeptPictures m_kept;
    // settledItemsHash() at the last report of the whole scene, and the seeds of what was drawn on top since.
    size_t m_settledHash = 0;
    // Viewport areas whose page picture is out of date, not yet being drawn anew.
    QRegion m_stale;
    std::unique_ptr<PictureRedraw> m_redraw;
    // The highest stacking value drawn into the picture since it was last drawn whole.
    qreal m_pictureTopZ = std::numeric_limits<qreal>::lowest();
    // Scene areas the scene reports as changed only because a live item grew or moved.
    QList<QRectF> m_liveRects;
    JoinedShapes m_joined;
    // Set while the next slice of the picture's work waits for its turn.
    bool m_continuationQueued = false;

public slots:
    // The scene's local changes, on their way out as the panel's signals.
    void onSceneDrawingStarted(LogicalShape *const shape, PointData point);
    void onSceneDrawingMoving(LogicalShape *const shape, PointData point);
    void onSceneDrawingEnd(LogicalShape *const shape, PointData point);
    void onSceneShapesTransformed(QList<LogicalShape *> shapes, QTransform t);
    void onSceneShapesTransformEnd(QList<LogicalShape *> shapes);
    void onLocalShapeErasedProxy(QStringList &shapeIds);
    void onLocalShapeRevertedProxy(QStringList &shapeIds);
    void onLocalShapeTextChangedProxy(LogicalShape *shape, QString text);
    void onLocalShapeTextInputFinishProxy(LogicalShape *shape, QString text);
    // The page picture's bookkeeping.
    void onSceneChanged(const QList<QRectF> &rects);
    void onLiveAreaChanged(QRectF area);
    void onLiveItemRectChanged(QRectF before, QRectF after);
    void onLiveShapeEnded(LogicalShape *shape);
    void onShapeJoined(LogicalShape *shape);
};
