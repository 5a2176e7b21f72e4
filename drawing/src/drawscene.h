#pragma once

#include <nyDraw/drawable.h>
#include <nyDraw/drawingpenstatus.h>
#include <nyDraw/pointdata.h>

#include <QColor>
#include <QFont>
#include <QGraphicsScene>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QTransform>

#include <map>
#include <memory>

class LogicalPage;
class LogicalShape;
class ShapeOperateController;
class StepAction;
class TextEdit;
class UndoStack;
class QPainterPath;
class QTabletEvent;
class QTouchEvent;

// Where a pointer event comes from.
enum PointerSource : int {
    PointerSourceNone = 1,
    PointerSourceTouch = 2,
    PointerSourceMouse = 4, // also a pen device in common mode
    PointerSourceTablet = 8,
    PointerSourcePenDevice = 16, // a registered hand-writing device
};

// The scene behind the drawing panel: the pages and their shapes, the tool and
// pen settings and the page history. Pointer input from the mouse, a touch
// screen, a tablet and pen devices becomes strokes; every local change is one
// undoable step and is announced through an "onLocal" signal.
//
// Only the shapes of the shown page are items of the scene, plus the shapes
// erased from it, hidden, so that undo and the peer can bring them back by id.
// Items repaint where they were and where they are whenever they come, go,
// show, hide, move or change their outline; the scene repaints nothing more
// for them, since on a full page that would redraw every stroke.
class DrawScene : public QGraphicsScene, public Drawable
{
    Q_OBJECT
public:
    explicit DrawScene(QObject *parent = nullptr);
    ~DrawScene() override;

    // Pointer input, in scene coordinates; `source` is a PointerSource.
    void pointerDown(int source, float x, float y, float pressure);
    void pointerMove(int source, float x, float y, float pressure);
    void pointerUp(int source, float x, float y, float pressure);

    // The stroke of the running press; entered from the pointer operations only.
    void drawingStart(PointData &point) override;
    void drawingMove(PointData &point) override;
    void drawingEnd(PointData &point) override;

    void setCurrentUserId(const QString &userId) { m_currentUserId = userId; }
    QString currentUserId() const { return m_currentUserId; }
    // Not owned; null allows everything.
    void setShapeController(ShapeOperateController *controller) { m_shapeController = controller; }
    DrawingPenStatus penStatus() const { return m_penStatus; }
    bool isDrawingStatus() const;
    int pointerSource() const { return m_pointerSource; }
    bool isPointerActive() const { return m_pointerActive; }
    LogicalShape *currentShape() const { return m_currentShape; }
    // What changes at every pointer event (the strokes being drawn, the text
    // editor): a view that keeps a picture of the page draws these over it.
    QList<QGraphicsItem *> liveItems() const;
    float penWidth() const { return m_penWidth; }
    QColor penColor() const { return m_penColor; }
    float highlighterWidth() const { return m_highlighterWidth; }
    QColor highlighterColor() const { return m_highlighterColor; }
    QFont textFont() const { return m_textFont; }
    QColor textColor() const { return m_textColor; }
    UndoStack *undoStack() const { return m_undoStack.get(); }

    // Pages and the shapes that come from outside the scene.
    LogicalPage *currentPage() const { return m_currentPage; }
    LogicalPage *pageById(const QString &pageId) const;
    QRectF pageNormalizeRect(const QString &pageId);
    void setPage(const QString &pageId);
    // Takes the shape over: it lands on the page its page id names.
    void addShape(LogicalShape *shape, bool notify);
    // Puts the shape in the place of the shown page's shape of the same id and
    // deletes the older one. Answers false when it did not take the shape (its
    // page is not shown); the caller keeps it then.
    bool replaceShape(LogicalShape *shape, bool notify);
    // A full copy owned by the caller; null when the page or the shape is unknown.
    LogicalShape *copyShape(const QString &shapeId, const QString &pageId) const;
    // The shown page's deletable shapes go as one step, then every page is emptied quietly.
    void clearAllShapes();
    // Empties a page quietly (the shown one for an empty id), but for the kept shapes.
    void resetPage(const QString &pageId, const QSet<QString> &keptIds = {});
    void clearPageQuietly(const QString &pageId, const QSet<QString> &keptIds = {});
    void setNormalizeCoordinate(const QRectF &rect);
    // How much wider than their records say the lines of the pages laid out
    // from now on are drawn: the zoom a view had when its page was laid out
    // anew at the zoomed size.
    void setWidthScale(double scale) { m_widthScale = scale; }
    QRectF normalizeCoordinate() const { return m_normalizeRect; }
    // Lays the shown page out anew in the normalise rectangle, when the
    // panel shows its page at another size: its shapes keep their places
    // relative to the page.
    void refitShownPage();
    void bringToFront(QGraphicsItem *item);
    void recomputeExtent();
    QPointF shapesExtent() const { return m_shapesExtent; }
    // Whether the shape's page is known and holds a shape of its id.
    bool isInItsPage(const LogicalShape *shape) const;

    // Removing and restoring shapes by id; `notify` is on for local changes and
    // undo or redo, off for the peer's changes and loads.
    void eraseShape(const QString &shapeId, const QString &pageId, bool notify);
    void eraseShapes(const QStringList &shapeIds, const QString &pageId, bool notify);
    void revertShapes(const QStringList &shapeIds, const QString &pageId, bool notify);

    // The gestures of the select and area-eraser tools, of the eraser and of
    // delete under the pointer, in scene coordinates.
    void regionPress(float x, float y);
    void regionMove(float x, float y);
    void regionRelease(float x, float y);
    void eraserStart(float x, float y);
    void eraserMove(float x, float y);
    void eraserEnd(float x, float y);
    void deleteAt(float x, float y);
    // Moves shapes by `t`, applied before the transform each already has.
    void transformShape(LogicalShape *shape, const QTransform &t, bool notify);
    void transformShapes(const QList<LogicalShape *> &shapes, const QString &pageId, const QTransform &t, bool notify);
    // Rebuilds the selection: the shown page's shapes the selector touches.
    void collectSelection();
    QList<LogicalShape *> selectedShapes() const { return m_selectedShapes; }
    QRectF selectedBounds() const { return m_selectedBounds; }
    LogicalShape *regionSelector() const { return m_regionSelector.get(); }

    // Text input.
    // Opens a text shape of the local user's in the editor.
    bool startTextEdit(LogicalShape *shape);
    // Opens the topmost selected text shape at the position, as a double click does.
    bool editSelectedTextAt(const QPointF &position);
    // The box rule at the end of a text drag: `end` and the shape's first
    // point become opposite corners, and a too narrow box is widened.
    void adjustTextBox(LogicalShape *shape, PointData &end);
    TextEdit *textEdit() const { return m_textEdit.get(); }
    double fontPixelRatio() const { return m_fontPixelRatio; }

    bool event(QEvent *event) override;

signals:
    void onUndoRedoExecuted(int undoStackCount, int redoStackCount);
    void onLocalDrawingStarted(LogicalShape *const shape, PointData point);
    void onLocalDrawingMoving(LogicalShape *const shape, PointData point);
    void onLocalDrawingEnd(LogicalShape *const shape, PointData point);
    void onLocalShapeErased(QStringList &shapeIds);
    void onLocalShapeReverted(QStringList &shapeIds);
    void onLocalShapeAdded(LogicalShape *const shape);
    void onLocalShapeReplaced(LogicalShape *const shape);
    void onLocalShapesTransformed(QList<LogicalShape *> shapes, QTransform t);
    void onLocalShapesTransformEnd(QList<LogicalShape *> shapes);
    void onLocalShapeTextChanged(LogicalShape *shape, QString text);
    void onLocalShapeTextInputFinish(LogicalShape *shape, QString text);

    // For a view that keeps the finished page cached and paints live strokes
    // over it: a live stroke changed this area, and nothing else did there;
    // a live stroke's item rectangle went from `before` to `after` (the scene
    // reports both as changed, though nothing under the stroke changed);
    // a stroke stopped being live and belongs to the page's picture now.
    void liveAreaChanged(QRectF area);
    void liveItemRectChanged(QRectF before, QRectF after);
    void liveShapeEnded(LogicalShape *shape);
    // A shape from outside the scene (a load, the peer, a fetch) joined the
    // shown page: a view that keeps a picture may draw it over what it shows.
    void shapeJoined(LogicalShape *shape);

public slots:
    void setPenStatus(DrawingPenStatus type);
    void setPenColor(QColor color);
    void setPenWidth(int penWidth);
    void setTextFont(QFont font);
    void setTextColor(QColor color);
    // Sizes the text font to the width of the normalise rectangle times the ratio.
    void setFontPixelRatio(double ratio);
    void resetFont();
    void clearShapes();
    void undo();
    void redo();
    void resetUndoRedo();
    // End of text input: an empty text erases its box.
    void onTextInputFinish(LogicalShape *shape, QString text);
    void onShapeExtending(LogicalShape *shape, PointData &point);
    void onShapeExtendEnd(LogicalShape *shape, PointData &point);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    bool tabletEvent(QTabletEvent *event);
    bool touchEvent(QTouchEvent *event);
    // The shape type a new stroke of the current source and tool gets.
    int strokeType() const;
    bool isRegionTool() const;
    void applyPenSettings(LogicalShape *shape) const;
    // Ends a stroke whose release never came, so the peer sees it finished.
    void endOpenStroke();
    // Forgets the running stroke without a signal, e.g. when its shape is erased.
    void dropStroke();
    void repaint(const QRectF &area);
    // Repaints what a live stroke changed: through a view that paints live
    // strokes itself when one listens, else like any other area.
    void repaintLive(const QRectF &area);
    // Reports a change of a live stroke's item rectangle made by `change`.
    template<typename Change> void changeLive(LogicalShape *shape, Change change);
    // Takes a shape off its page and hides it; it stays in the scene for a restore.
    void takeOut(LogicalPage *page, const QString &shapeId);
    // Deletes the shape kept for a restore under that id, if any: the shown
    // page holds a newer shape of that id now.
    void dropErased(const QString &shapeId);

    LogicalPage *ensurePage(const QString &pageId);
    // Lays the shapes of the page (or kept for it) out in the scene's
    // rectangle, which the page takes.
    void layOutAnew(LogicalPage *page, const QList<LogicalShape *> &shapes);
    // Draws a shape coming into the page at the page's width scale.
    void fitToPage(LogicalShape *shape, const LogicalPage *page);
    // Gives the page the scene's rectangle and width scale.
    void giveRect(LogicalPage *page) const;
    // Takes the shown page's shapes out of the scene and deletes what was only
    // kept for a restore on that page.
    void detachShownPage();
    bool mayDelete(LogicalShape *shape) const;
    bool mayOperate(LogicalShape *shape) const;
    // Called before the scene deletes a shape: nothing else keeps pointing at it.
    void forgetShape(LogicalShape *shape);

    // The selector and the eraser path are no page shapes.
    bool isGestureItem(const QGraphicsItem *item) const;
    // The topmost visible item at the point when it is a shape, else null.
    LogicalShape *shapeAt(const QPointF &point) const;
    // The shown page's shapes, in page order, that a path in scene coordinates
    // touches and that may be moved (`operable`) or deleted.
    QList<LogicalShape *> shownShapesCrossing(const QPainterPath &scenePath, bool operable) const;
    void spanSelector(const QRectF &rect);
    void dropRegionSelector();
    void dropEraserPath();
    // Erases what the eraser path crossed since the last call.
    void eraseAt();
    void finishTextInput();
    void openInEditor(LogicalShape *shape);

    QString m_currentUserId;
    DrawingPenStatus m_penStatus = DrawingPenStatus(ShapeTypeLines);
    QRectF m_normalizeRect;
    double m_widthScale = 1.0;
    float m_penWidth = 2.0f;
    QColor m_penColor = Qt::black;
    QFont m_textFont;
    QColor m_textColor = QColor(QStringLiteral("#2E2E2E"));
    double m_fontPixelRatio = 0.01129;
    float m_highlighterWidth = 10.0f;
    QColor m_highlighterColor = QColor(QStringLiteral("#FFDA00"));
    int m_pointerSource = PointerSourceNone;
    bool m_pointerActive = false;
    LogicalPage *m_currentPage = nullptr;
    std::map<QString, std::unique_ptr<LogicalPage>> m_pages;
    LogicalShape *m_currentShape = nullptr;
    // Set from a stroke's start to its end; `m_currentShape` outlives it.
    bool m_strokeOpen = false;
    // The undo step the running stroke pushed, dropped when the stroke is thrown away.
    const StepAction *m_strokeStep = nullptr;
    std::unique_ptr<UndoStack> m_undoStack;
    // The shapes erased from the shown page, hidden items of the scene kept
    // for a restore, one per id.
    QHash<QString, LogicalShape *> m_erased;
    ShapeOperateController *m_shapeController = nullptr;
    QPointF m_shapesExtent;

    // Items of the scene while their gesture runs; the scene drops them.
    std::unique_ptr<LogicalShape> m_regionSelector;
    std::unique_ptr<LogicalShape> m_eraserPath;
    // The last point of the eraser path that was tested against the page.
    int m_eraserTested = 0;
    QList<LogicalShape *> m_selectedShapes;
    QRectF m_selectedBounds;
    QPointF m_controlPressPos;
    QPointF m_translatePressPos;
    // Added to the scene when a text box opens first; kept out of the page switch.
    std::unique_ptr<TextEdit> m_textEdit;
};
