#pragma once

#include <nyDraw/drawableremote.h>
#include <nyDraw/drawingpenstatus.h>
#include <nyDraw/graphcontroller.h>
#include <nyDraw/handwrtingdevice.h>
#include <nyDraw/nydraw_export.h>
#include <nyDraw/pagerender.h>
#include <nyDraw/pointdata.h>

#include <QColor>
#include <QFont>
#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <memory>

class DrawPanelPrivate;
class LogicalShape;
class ShapeOperateController;

// The whiteboard widget: one page of shapes over an optional background
// picture. The local user draws on it; every local change leaves it as a Qt
// signal with its points in normalised coordinates (fractions of the
// normalise rectangle), ready to be sent to the peer. The peer's changes come
// back in through DrawableRemote and leave no signal; pen tablets draw through
// HandWrtingDevice. Pages persist in a save folder, written after every
// change; the steps of a drag are written together when it ends.
//
// A translation (the move of a selection, and the item translation of a shape
// record) travels as a point in normalised coordinates, like any other point:
// relative to the normalise rectangle's origin, not as a plain distance. Peers
// rely on this form.
//
// The panel paints the scene itself, keeping a picture of the page: it draws
// the background brush and each visible item with its scene transform and
// opacity. It does not honour QGraphicsView's cache, viewport-update and
// optimisation settings, drawForeground() or drawItems(), nor items' cache
// modes, graphics effects, clipping to shapes or ItemIgnoresTransformations.
// The picture follows the areas items report as changed. A report of the
// whole scene (QGraphicsScene::update() or invalidate(), or an item leaving)
// draws it anew only when an item came, went, moved, restacked, faded, showed
// or hid, or a shape's pen, point count or text changed; otherwise the picture
// is shown as it is.
class NYDRAW_EXPORT DrawPanel : public QGraphicsView,
                                public PageRender,
                                public DrawableRemote,
                                public HandWrtingDevice,
                                public GraphController
{
    Q_OBJECT
public:
    // The scene takes `parent` as its Qt parent and outlives the panel with it;
    // without a parent the panel owns its scene.
    explicit DrawPanel(QWidget *parent = nullptr);
    ~DrawPanel() override;

    DrawingPenStatus penStatus() const;
    void setCurrentUserId(QString const &userId);
    // Not owned; null allows everything.
    void setShapeController(ShapeOperateController *controller);
    void setPenCursor(DrawingPenStatus status, QPixmap &pixmap, int hotX, int hotY);
    void setPenCursor(DrawingPenStatus status, QString imagePath, int hotX, int hotY);

    // A rectangle of (near) zero width or height is ignored.
    void setNormalizeCoordinate(QRectF rect);
    QRectF getNormalizeCoordinate() const;
    // Lets the next resize take the scene rectangle as normalise rectangle again.
    void useInsideNormalize();
    // Scaled to width x height when both are positive; the panel takes the
    // picture's size and the picture's rectangle becomes the normalise rectangle.
    void setBackgroundImage(QImage image, int width, int height);
    void setBackgroundPixmap(QPixmap pixmap);
    // The largest bottom-right corner of the current page's shapes.
    QPointF bottomRightPoint() const;

    // The current page's deletable shapes as one undoable step, then every
    // remaining shape of every page, quietly.
    void clearAllShapes();
    QStringList getShapeIds() const;
    // The shapes of a page the panel holds, shown or not: each id with the
    // id of the user who drew it; empty for a page it does not hold.
    QHash<QString, QString> shapeUsers(const QString &pageId) const;
    // One shape as a record in normalised coordinates; empty when unknown.
    QByteArray shapeNormalizedDataById(QString shapeId, QString pageId);
    // Of a comma-separated id list, the ids the current page lacks, in list order.
    QStringList getMissedShapeIds(QString ids) const;
    // Quietly takes every shape off the current page whose id the
    // comma-separated list lacks; their files stay until the page's next save.
    // An empty text lists no id: every shape of the page goes.
    void removeNotExistsShapes(QString ids);
    // As reset, but the shapes of the kept ids stay on the page as they are.
    void resetKeeping(const QString &pageId, const QSet<QString> &keptIds);

    // The prefix of the save folder's files: it ends with a separator for
    // them to land inside the folder. Without one, nothing is written.
    void setSaveFolder(QString folder);
    QString saveFolder() const;
    // Whether every change is written to the save folder at once (the steps of
    // a drag when it ends, and every second while it lasts).
    void setIsAutoSave(bool on);
    bool isAutoSave() const;

    // DrawableRemote
    void onDrawingMove(QString userId, QString pageId, PointData &point) override;
    void onDrawingEnd(QString userId, QString pageId, int pointCount, PointData &point) override;
    void onShapeErased(QString userId, QString pageId, QStringList &shapeIds) override;
    void onShapeRevert(QString userId, QString pageId, QStringList &shapeIds) override;
    // A shape whose id or page id is no plain name (letters, digits, "_",
    // "-") is refused: those ids name files in the save folder.
    void onShapeAdded(QString userId, LogicalShape *shape, bool mapped) override;
    void onShapeReplaced(QString userId, LogicalShape *shape, bool mapped) override;
    void onShapePropertyChanged(QString const &value) override;
    void onShapePropertyChanged(QString userId, QString pageId, QString shapeId, int propertyId,
                                QVariant value) override;
    // The peer left or cannot be reached: the end of the stroke it was
    // drawing will not come, and the stroke settles where it began in the
    // stack, under what was drawn since. Its pointer is the caller's to remove.
    void onPeerGone();

    // HandWrtingDevice
    void registerExtensiableDrawing(QString const &manufacturer, QString const &version) override;

    // PageRender
    void setPage(QString pageId) override;
    // Takes the page's scene shapes over (the page is left without them) and
    // puts each on the page its own page id names, after clearing the current page.
    void setPage(PageData *page) override;
    LogicalPage *currentPage() override;
    PageData *currentPageData() override;

    // GraphController: zooming, panning and rotating the whole view. These
    // hide the view's own transform calls of the same names.
    using GraphController::matrix;
    using GraphController::rotate;
    using GraphController::scale;
    using GraphController::translate;
    QRectF bounding() const override;
    void onControlling(QMatrix m) override;

    // The view's scaling by resizes since the last background picture.
    double viewScale() const;

public slots:
    void setPenStatus(DrawingPenStatus status);
    void setPenColor(QColor color);
    void setPenWidth(int penWidth);
    void setTextFont(QFont const &font);
    void setTextColor(QColor const &color);
    void setFontPixelRatio(double ratio);
    void clearShapes();
    void undo();
    void redo();
    // Removes every shape of a page (the current one for an empty id) without
    // undo steps; for the current page's own id the undo list goes too.
    void reset(QString pageId = QString());

    // Writes the current page to the save folder, away from the GUI thread;
    // onSaved or onSaveFailed tells how it went.
    void save();
    // Empties the current page and reads the folder's "shapes.data" index.
    void load();
    // Empties the page and reads it back from the save folder; the shapes land
    // on the pages their records name.
    void loadPage(QString const &pageId);

    // HandWrtingDevice, in panel pixels.
    void onHandleDown(QString manufacturer, QString version, float x, float y, float pressure) override;
    void onHandleMove(QString manufacturer, QString version, float x, float y, float pressure) override;
    void onHandleUp(QString manufacturer, QString version, float x, float y, float pressure) override;

    // LaserPointer: an empty key names the marker "unknow".
    void laserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel) override;
    void removeLaserPointer(QString const &key) override;

signals:
    void onUndoRedoExecuted(int undoStackCount, int redoStackCount);
    // A save of the page that reached the disk whole, one per save.
    void onSaved();
    // A save of the page that did not reach the disk whole (a full disk, a
    // file that may not be replaced); what it lacked is written again at the
    // page's next save.
    void onSaveFailed(QString pageId);
    void onLoaded();
    void sizeChanged(QSize size);
    void onLocalDrawingStarted(LogicalShape *const shape, PointData point);
    void onLocalDrawingMoving(LogicalShape *const shape, PointData point);
    void onLocalDrawingEnd(LogicalShape *const shape, PointData point);
    void onLocalShapeErased(QStringList &shapeIds);
    void onLocalShapeReverted(QStringList &shapeIds);
    // Declared for the client's connections; the panel sends property payloads instead.
    void onLocalShapesTransformed(QList<LogicalShape *> shapes, QTransform t);
    void onLocalShapeTextChanged(LogicalShape *shape, QString text);
    void onLocalShapeTextInputFinish(LogicalShape *shape, QString text);
    // A property payload: a step of a moved selection, or a changed text.
    void onLocalShapePropertyChanged(QString value);
    void onLocalShapePropertyChangeEnd(QList<LogicalShape *> shapes);
    void onLocalShapeIncomplete(QString pageId, QString shapeId);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class DrawPanelPrivate;
    std::unique_ptr<DrawPanelPrivate> d;
};
