#include <nyDraw/drawpanel.h>

#include "drawscene.h"
#include "savefolder.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>

#include <QFileInfo>
#include <QResizeEvent>
#include <QTabletEvent>
#include <QTouchEvent>

#include <cmath>

DrawPanel::DrawPanel(QWidget *parent)
    : QGraphicsView(parent)
    , m_saveFolder(std::make_unique<SaveFolder>())
{
    setRenderHint(QPainter::Antialiasing);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TabletTracking);
    setAttribute(Qt::WA_Hover);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setStyleSheet(QStringLiteral("background: transparent"));
    initScene();
}

DrawPanel::~DrawPanel()
{
    if (m_ownedScene)
        setScene(nullptr);
}

void DrawPanel::initScene()
{
    if (parentWidget()) {
        m_scene = new DrawScene(parentWidget());
    } else {
        m_ownedScene = std::make_unique<DrawScene>();
        m_scene = m_ownedScene.get();
    }
    setScene(m_scene);
    // The view shows the scene from its origin and normalises by this
    // rectangle until it is told another. The scene's own rectangle is the
    // area shown: its index of the shapes is built over that area.
    setSceneRect(0, 0, 1, 1);

    // By signature text, as the client connects to the panel.
    connect(m_scene, SIGNAL(onUndoRedoExecuted(int, int)), this, SIGNAL(onUndoRedoExecuted(int, int)));
    connect(m_scene, SIGNAL(onLocalDrawingStarted(LogicalShape *const, PointData)), this,
            SLOT(onSceneDrawingStarted(LogicalShape *const, PointData)));
    connect(m_scene, SIGNAL(onLocalDrawingMoving(LogicalShape *const, PointData)), this,
            SLOT(onSceneDrawingMoving(LogicalShape *const, PointData)));
    connect(m_scene, SIGNAL(onLocalDrawingEnd(LogicalShape *const, PointData)), this,
            SLOT(onSceneDrawingEnd(LogicalShape *const, PointData)));
    connect(m_scene, SIGNAL(onLocalShapesTransformed(QList<LogicalShape *>, QTransform)), this,
            SLOT(onSceneShapesTransformed(QList<LogicalShape *>, QTransform)));
    connect(m_scene, SIGNAL(onLocalShapesTransformEnd(QList<LogicalShape *>)), this,
            SLOT(onSceneShapesTransformEnd(QList<LogicalShape *>)));
    connect(m_scene, SIGNAL(onLocalShapeErased(QStringList &)), this, SLOT(onLocalShapeErasedProxy(QStringList &)));
    connect(m_scene, SIGNAL(onLocalShapeReverted(QStringList &)), this, SLOT(onLocalShapeRevertedProxy(QStringList &)));
    connect(m_scene, SIGNAL(onLocalShapeTextChanged(LogicalShape *, QString)), this,
            SLOT(onLocalShapeTextChangedProxy(LogicalShape *, QString)));
    connect(m_scene, SIGNAL(onLocalShapeTextInputFinish(LogicalShape *, QString)), this,
            SLOT(onLocalShapeTextInputFinishProxy(LogicalShape *, QString)));

    connect(m_scene, &QGraphicsScene::changed, this, &DrawPanel::onSceneChanged);
    connect(m_scene, &DrawScene::liveAreaChanged, this, &DrawPanel::onLiveAreaChanged);
    connect(m_scene, &DrawScene::liveItemRectChanged, this, &DrawPanel::onLiveItemRectChanged);
    connect(m_scene, &DrawScene::liveShapeEnded, this, &DrawPanel::onLiveShapeEnded);
}

// Tools and pen settings.

DrawingPenStatus DrawPanel::penStatus() const
{
    return m_scene->penStatus();
}

void DrawPanel::setPenStatus(DrawingPenStatus status)
{
    m_scene->setPenStatus(status);
    updateCursor(status);
}

void DrawPanel::setPenColor(QColor color)
{
    m_scene->setPenColor(color);
}

void DrawPanel::setPenWidth(int penWidth)
{
    m_scene->setPenWidth(penWidth);
}

void DrawPanel::setTextFont(QFont const &font)
{
    m_scene->setTextFont(font);
}

void DrawPanel::setTextColor(QColor const &color)
{
    m_scene->setTextColor(color);
}

void DrawPanel::setFontPixelRatio(double ratio)
{
    m_scene->setFontPixelRatio(ratio);
}

void DrawPanel::setCurrentUserId(QString const &userId)
{
    m_scene->setCurrentUserId(userId);
}

void DrawPanel::setShapeController(ShapeOperateController *controller)
{
    m_scene->setShapeController(controller);
}

void DrawPanel::setPenCursor(DrawingPenStatus status, QPixmap &pixmap, int hotX, int hotY)
{
    m_cursors[status] = PenCursorEntry {QString(), pixmap, hotX, hotY};
    updateCursor(m_scene->penStatus());
}

void DrawPanel::setPenCursor(DrawingPenStatus status, QString imagePath, int hotX, int hotY)
{
    m_cursors[status] = PenCursorEntry {imagePath, QPixmap(), hotX, hotY};
    updateCursor(m_scene->penStatus());
}

void DrawPanel::updateCursor(DrawingPenStatus status)
{
    const auto it = m_cursors.find(status);
    if (it == m_cursors.end())
        return;
    const PenCursorEntry &entry = it->second;
    QPixmap pixmap = entry.pixmap;
    // A file that is missing or no picture leaves the cursor as it is.
    if (pixmap.isNull() && (!QFileInfo::exists(entry.path) || !pixmap.load(entry.path)))
        return;
    viewport()->setCursor(QCursor(pixmap, entry.hotX, entry.hotY));
}

// Coordinates, background and view.

void DrawPanel::setNormalizeCoordinate(QRectF rect)
{
    if (std::abs(rect.width()) <= 1e-12 || std::abs(rect.height()) <= 1e-12)
        return;
    m_normalizeRect = rect;
    m_scene->setNormalizeCoordinate(rect);
    m_explicitNormalize = true;
    m_scene->resetFont();
}

QRectF DrawPanel::getNormalizeCoordinate() const
{
    return m_normalizeRect;
}

void DrawPanel::useInsideNormalize()
{
    m_explicitNormalize = false;
}

void DrawPanel::setBackgroundImage(QImage image, int width, int height)
{
    if (width > 0 && height > 0)
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    placeBackground(QBrush(image), image.size());
}

void DrawPanel::setBackgroundPixmap(QPixmap pixmap)
{
    placeBackground(QBrush(pixmap), pixmap.size());
}

void DrawPanel::placeBackground(const QBrush &brush, QSize size)
{
    // The picture is shown at its own size: the scaling of earlier resizes goes.
    QGraphicsView::scale(1 / m_viewScale, 1 / m_viewScale);
    m_viewScale = 1.0;
    m_lastWidth = 0;
    resize(size);
    setBackgroundBrush(brush);
    m_lastWidth = size.width();
    setNormalizeCoordinate(QRectF(0, 0, size.width(), size.height()));
    fitSceneToView(size);
}

void DrawPanel::resizeEvent(QResizeEvent *event)
{
    if (!m_explicitNormalize) {
        m_normalizeRect = sceneRect();
        m_scene->setNormalizeCoordinate(m_normalizeRect);
    }
    emit sizeChanged(event->size());
    // The content keeps its place relative to the panel's width. A panel
    // squeezed to nothing has no scale to keep: the view keeps the one it had.
    const double width = event->size().width();
    if (width >= 1.0) {
        if (m_lastWidth > 1.0) {
            const double factor = width / m_lastWidth;
            m_viewScale *= factor;
            QGraphicsView::scale(factor, factor);
        }
        m_lastWidth = width;
    }
    fitSceneToView(event->size());
}

void DrawPanel::fitSceneToView(QSize size)
{
    const QRectF shown = viewportTransform().inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(size)));
    if (!shown.isEmpty())
        m_scene->setSceneRect(shown);
}

QPointF DrawPanel::bottomRightPoint() const
{
    return m_scene->shapesExtent();
}

QRectF DrawPanel::bounding() const
{
    return QRectF(geometry());
}

void DrawPanel::onControlling(QMatrix m)
{
    setTransform(QTransform(m), false);
    fitSceneToView(size());
}

// Pointer events that the view does not map itself.

QPointF DrawPanel::toScene(const QPointF &widgetPos) const
{
    const QPointF inViewport = widgetPos - QPointF(viewport()->pos());
    return viewportTransform().inverted().map(inViewport);
}

bool DrawPanel::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return QGraphicsView::event(event);
    auto *touch = static_cast<QTouchEvent *>(event);
    QList<QTouchEvent::TouchPoint> points = touch->touchPoints();
    for (QTouchEvent::TouchPoint &point : points)
        point.setPos(toScene(point.pos()));
    QTouchEvent mapped(type, touch->device(), touch->modifiers(), touch->touchPointStates(), points);
    return m_scene->event(&mapped);
}

void DrawPanel::tabletEvent(QTabletEvent *event)
{
    QTabletEvent mapped(event->type(), toScene(event->posF()), event->globalPosF(), event->deviceType(),
                        event->pointerType(), event->pressure(), event->xTilt(), event->yTilt(),
                        event->tangentialPressure(), event->rotation(), event->z(), event->modifiers(),
                        event->uniqueId(), event->button(), event->buttons());
    event->setAccepted(m_scene->event(&mapped));
}

// Page content.

void DrawPanel::clearShapes()
{
    m_scene->clearShapes();
    autoSave(currentPageId());
}

void DrawPanel::clearAllShapes()
{
    m_scene->clearAllShapes();
}

void DrawPanel::undo()
{
    m_scene->undo();
    autoSave(currentPageId());
}

void DrawPanel::redo()
{
    m_scene->redo();
    autoSave(currentPageId());
}

void DrawPanel::reset(QString pageId)
{
    m_scene->resetPage(pageId);
    const LogicalPage *page = m_scene->currentPage();
    if (page && !pageId.isEmpty() && pageId == page->id())
        m_scene->resetUndoRedo();
}

QStringList DrawPanel::getShapeIds() const
{
    const LogicalPage *page = m_scene->currentPage();
    return page ? page->getShapeIds() : QStringList();
}

QByteArray DrawPanel::shapeNormalizedDataById(QString shapeId, QString pageId)
{
    const std::unique_ptr<LogicalShape> copy(m_scene->copyShape(shapeId, pageId));
    if (!copy)
        return QByteArray();
    copy->normalizeMapTo(m_normalizeRect);
    return ShapeDataConverter::toByteArray(copy.get());
}

// Pages.

void DrawPanel::setPage(QString pageId)
{
    // Before the scene lets go of the items of the page it shows, markers included.
    removeLaserPointers();
    m_scene->setPage(pageId);
}

void DrawPanel::setPage(PageData *page)
{
    reset();
    if (!page)
        return;
    // The shapes change owner: taken off the caller's page before the scene keeps them.
    QList<ShapeData *> &records = *page->shapes();
    QList<LogicalShape *> taken;
    for (int i = 0; i < records.size();) {
        if (auto *shape = dynamic_cast<LogicalShape *>(records.at(i))) {
            taken.append(shape);
            records.removeAt(i);
        } else {
            ++i;
        }
    }
    for (LogicalShape *shape : taken)
        m_scene->addShape(shape, false);
}

LogicalPage *DrawPanel::currentPage()
{
    return m_scene->currentPage();
}

PageData *DrawPanel::currentPageData()
{
    return m_scene->currentPage();
}

// The scene's local changes, on their way out.

PointData DrawPanel::normalized(PointData point) const
{
    point.normalizeMapTo(m_normalizeRect);
    return point;
}

void DrawPanel::onSceneDrawingStarted(LogicalShape *const shape, PointData point)
{
    emit onLocalDrawingStarted(shape, normalized(point));
}

void DrawPanel::onSceneDrawingMoving(LogicalShape *const shape, PointData point)
{
    emit onLocalDrawingMoving(shape, normalized(point));
}

void DrawPanel::onSceneDrawingEnd(LogicalShape *const shape, PointData point)
{
    emit onLocalDrawingEnd(shape, normalized(point));
    autoSave(shape->pageId());
}

// The scene erases and restores by itself only on the page it shows.
void DrawPanel::onLocalShapeErasedProxy(QStringList &shapeIds)
{
    autoSave(currentPageId());
    emit onLocalShapeErased(shapeIds);
}

void DrawPanel::onLocalShapeRevertedProxy(QStringList &shapeIds)
{
    autoSave(currentPageId());
    emit onLocalShapeReverted(shapeIds);
}

void DrawPanel::onSceneShapesTransformed(QList<LogicalShape *> shapes, QTransform t)
{
    // The payload names its user and page after the first shape: no shape, no payload.
    if (shapes.isEmpty())
        return;
    const PointData step = normalized(PointData(float(t.dx()), float(t.dy())));
    const QTransform sent(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), step.x(), step.y(), t.m33());
    QStringList ids;
    for (const LogicalShape *shape : shapes)
        ids.append(shape->id());
    const LogicalShape *first = shapes.first();
    emit onLocalShapePropertyChanged(ShapeDataConverter::toShapeProperty(first->userId(), first->pageId(), ids,
                                                                         PropertyTransform, QVariant::fromValue(sent)));
    autoSave(first->pageId());
}

void DrawPanel::onSceneShapesTransformEnd(QList<LogicalShape *> shapes)
{
    emit onLocalShapePropertyChangeEnd(shapes);
}

void DrawPanel::onLocalShapeTextChangedProxy(LogicalShape *shape, QString text)
{
    if (!shape)
        return;
    emit onLocalShapePropertyChanged(ShapeDataConverter::toShapeProperty(
        shape->userId(), shape->pageId(), QStringList {shape->id()}, PropertyText, text));
    onLocalShapeTextInputFinishProxy(shape, text);
}

void DrawPanel::onLocalShapeTextInputFinishProxy(LogicalShape *shape, QString text)
{
    Q_UNUSED(text)
    if (!shape)
        return;
    autoSave(shape->pageId());
    emit onLocalShapePropertyChangeEnd(QList<LogicalShape *> {shape});
}
