/*
 * Runs the drawing widget, a QGraphicsView that hands tools, pages and undo to a DrawScene. Touch
 * and tablet input is mapped to scene coordinates and passed to that scene; its local changes come
 * back through slots of DrawPanelPrivate, which turn points into fractions of the page's
 * rectangle, save the page and emit the panel's signals. Resizes and background pictures share the
 * view scale, the last width and the normalise rectangle, which have to stay in step. initScene()
 * sets m_scene, null until then, so it must run before anything else uses the panel.
 */
#include <nyDraw/drawpanel.h>

#include "drawpanel_p.h"
#include "drawscene.h"
#include "pagesaver.h"
#include "pictureredraw.h"
#include "savefolder.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>

#include <QFileInfo>
#include <QResizeEvent>
#include <QTabletEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

DrawPanel::DrawPanel(QWidget *parent)
    : QGraphicsView(parent)
    , d(std::make_unique<DrawPanelPrivate>(this))
{
    // These hints also reach the page picture: it is drawn off screen with a copy of the view's
    // render hints.
    setRenderHint(QPainter::Antialiasing);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Without tracking, a tablet pen reports its moves only while it touches the surface.
    setAttribute(Qt::WA_TabletTracking);
    setAttribute(Qt::WA_Hover);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setStyleSheet(QStringLiteral("background: transparent"));
    // Comes last, once d is set: the panel's event overrides reach the scene through it.
    d->initScene();
}

DrawPanel::~DrawPanel()
{
    // What a drag changed and no save wrote yet is not lost with the panel:
    // the saver, going with the panel, finishes its writes first.
    d->saveMarkedPages();
    // An owned scene is destroyed together with d, so it is taken off the view first. A scene made
    // for a parent widget belongs to that widget and outlives the panel.
    if (d->m_ownedScene)
        setScene(nullptr);
}

// The folder is declared before the saver in the class, so it already exists when the saver is
// given its share of it.
DrawPanelPrivate::DrawPanelPrivate(DrawPanel *panel)
    : q(panel)
    , m_saveFolder(std::make_shared<SaveFolder>())
    , m_saver(new PageSaver(m_saveFolder, panel))
{
    connect(m_saver, &PageSaver::written, this, &DrawPanelPrivate::onPageWritten);
    // Each start gives one timeout after 1000 ms, so the timer does not keep ticking once the
    // marked pages are written.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(1000);
    connect(&m_saveTimer, &QTimer::timeout, this, &DrawPanelPrivate::saveMarkedPages);
}

// Defined here and not in the header because the unique_ptr members delete a DrawScene and a
// PictureRedraw, which the header only forward-declares; both types are complete in this file.
DrawPanelPrivate::~DrawPanelPrivate() = default;

void DrawPanelPrivate::initScene()
{
    // Decided once, by the parent the panel has at construction; a later change of parent does not
    // move the scene.
    if (q->parentWidget()) {
        m_scene = new DrawScene(q->parentWidget());
    } else {
        m_ownedScene = std::make_unique<DrawScene>();
        m_scene = m_ownedScene.get();
    }
    q->setScene(m_scene);
    // The view shows the scene from its origin and normalises by this
    // rectangle until it is told another. The scene's own rectangle is the
    // area shown: its index of the shapes is built over that area.
    q->setSceneRect(0, 0, 1, 1);

    // By signature text, as the client connects to the panel.
    connect(m_scene, SIGNAL(onUndoRedoExecuted(int, int)), q, SIGNAL(onUndoRedoExecuted(int, int)));
    // A text that matches no declared signal or slot is no compile error: connect fails at run
    // time with a warning. A change to one of these signatures has to be made here too.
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

    // These feed the page picture. Live and joined items note the rectangles they expect to be
    // reported; the changed signal comes in a later turn of the event loop, and onSceneChanged
    // then skips those rectangles instead of having them drawn again.
    connect(m_scene, &QGraphicsScene::changed, this, &DrawPanelPrivate::onSceneChanged);
    connect(m_scene, &DrawScene::liveAreaChanged, this, &DrawPanelPrivate::onLiveAreaChanged);
    connect(m_scene, &DrawScene::liveItemRectChanged, this, &DrawPanelPrivate::onLiveItemRectChanged);
    connect(m_scene, &DrawScene::liveShapeEnded, this, &DrawPanelPrivate::onLiveShapeEnded);
    connect(m_scene, &DrawScene::shapeJoined, this, &DrawPanelPrivate::onShapeJoined);
}

// Tools and pen settings.

DrawingPenStatus DrawPanel::penStatus() const
{
    return d->m_scene->penStatus();
}

void DrawPanel::setPenStatus(DrawingPenStatus status)
{
    d->m_scene->setPenStatus(status);
    d->updateCursor(status);
}

void DrawPanel::setPenColor(QColor color)
{
    d->m_scene->setPenColor(color);
}

void DrawPanel::setPenWidth(int penWidth)
{
    d->m_scene->setPenWidth(penWidth);
}

void DrawPanel::setTextFont(QFont const &font)
{
    d->m_scene->setTextFont(font);
}

void DrawPanel::setTextColor(QColor const &color)
{
    d->m_scene->setTextColor(color);
}

void DrawPanel::setFontPixelRatio(double ratio)
{
    d->m_scene->setFontPixelRatio(ratio);
}

void DrawPanel::setCurrentUserId(QString const &userId)
{
    d->m_scene->setCurrentUserId(userId);
}

void DrawPanel::setShapeController(ShapeOperateController *controller)
{
    d->m_scene->setShapeController(controller);
}

// Stores the cursor under its tool, replacing an earlier one, then applies the cursor of the tool
// now active, which may be another one. So cursors can be set up for all tools in advance.
void DrawPanel::setPenCursor(DrawingPenStatus status, QPixmap &pixmap, int hotX, int hotY)
{
    d->m_cursors[status] = DrawPanelPrivate::PenCursorEntry {QString(), pixmap, hotX, hotY};
    d->updateCursor(d->m_scene->penStatus());
}

void DrawPanel::setPenCursor(DrawingPenStatus status, QString imagePath, int hotX, int hotY)
{
    d->m_cursors[status] = DrawPanelPrivate::PenCursorEntry {imagePath, QPixmap(), hotX, hotY};
    d->updateCursor(d->m_scene->penStatus());
}

void DrawPanelPrivate::updateCursor(DrawingPenStatus status)
{
    const auto it = m_cursors.find(status);
    // A tool without an entry keeps showing the cursor of the tool before it.
    if (it == m_cursors.end())
        return;
    const PenCursorEntry &entry = it->second;
    // A copy: a picture loaded from the path is not kept in the entry, so the file is read again
    // at the next change of tool.
    QPixmap pixmap = entry.pixmap;
    // A file that is missing or no picture leaves the cursor as it is.
    if (pixmap.isNull() && (!QFileInfo::exists(entry.path) || !pixmap.load(entry.path)))
        return;
    q->viewport()->setCursor(QCursor(pixmap, entry.hotX, entry.hotY));
}

// Coordinates, background and view.

void DrawPanel::setNormalizeCoordinate(QRectF rect)
{
    // Points are divided by this rectangle's sides, so one without width or height is refused and
    // the previous one stays. A negative width or height passes.
    if (std::abs(rect.width()) <= 1e-12 || std::abs(rect.height()) <= 1e-12)
        return;
    d->m_normalizeRect = rect;
    d->m_scene->setNormalizeCoordinate(rect);
    // From here on resizeEvent leaves the rectangle alone, until useInsideNormalize() clears the
    // flag.
    d->m_explicitNormalize = true;
    d->m_scene->resetFont();
}

QRectF DrawPanel::getNormalizeCoordinate() const
{
    return d->m_normalizeRect;
}

void DrawPanel::useInsideNormalize()
{
    // The rectangle itself stays until the next resize replaces it with the view's scene
    // rectangle.
    d->m_explicitNormalize = false;
}

void DrawPanel::setBackgroundImage(QImage image, int width, int height)
{
    // A width or height of 0 or less keeps the image's own size. Otherwise it is stretched to
    // exactly the size asked for, whatever its proportions.
    if (width > 0 && height > 0)
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    d->placeBackground(QBrush(image), image.size());
}

void DrawPanel::setBackgroundPixmap(QPixmap pixmap)
{
    d->placeBackground(QBrush(pixmap), pixmap.size());
}

double DrawPanel::viewScale() const
{
    return d->m_viewScale;
}

void DrawPanelPrivate::placeBackground(const QBrush &brush, QSize size)
{
    // The picture is shown at its own size: the scaling of earlier resizes
    // goes from the view into the layout, which draws the lines as wide as
    // the zoomed view showed them. Bounded: a view squeezed to a sliver and
    // back, time and again, must not make lines vanish or flood the page.
    m_layoutZoom = std::clamp(m_layoutZoom * m_viewScale, 1.0 / 64, 64.0);
    m_scene->setWidthScale(m_layoutZoom);
    // Undoes the scale that resizes built up. With a view grown from 800 to 1600 wide, m_viewScale
    // is 2: the layout zoom doubles and the view is scaled by 0.5, back to 1. The scale is a
    // product of positive factors, so the division holds.
    q->QGraphicsView::scale(1 / m_viewScale, 1 / m_viewScale);
    m_viewScale = 1.0;
    // The resize below may call resizeEvent at once; a last width of 0 keeps it from scaling the
    // view for this change of size.
    m_lastWidth = 0;
    q->resize(size);
    q->setBackgroundBrush(brush);
    // Set again here because a hidden panel gets its resize event only when shown: the factor is
    // then width / width = 1.
    m_lastWidth = size.width();
    q->setNormalizeCoordinate(QRectF(0, 0, size.width(), size.height()));
    // The picture is the page at its new size: the strokes on it follow.
    m_scene->refitShownPage();
    fitSceneToView(size);
}

void DrawPanel::resizeEvent(QResizeEvent *event)
{
    if (!d->m_explicitNormalize) {
        // This is the view's own rectangle, (0, 0, 1, 1) from initScene() until another is set,
        // not the scene's, which fitSceneToView() changes.
        d->m_normalizeRect = sceneRect();
        d->m_scene->setNormalizeCoordinate(d->m_normalizeRect);
    }
    // Slots connected directly run before the view is rescaled and still see the old viewScale().
    emit sizeChanged(event->size());
    // The content keeps its place relative to the panel's width. A panel
    // squeezed to nothing has no scale to keep: the view keeps the one it had.
    const double width = event->size().width();
    if (width >= 1.0) {
        // The starting value 1.0 stands for no width yet, so the first real width is only
        // recorded. After that, going from 1000 to 500 scales by 0.5; going from 500 to 0 and then
        // to 1000 scales by 2, as the 0 was never recorded.
        if (d->m_lastWidth > 1.0) {
            const double factor = width / d->m_lastWidth;
            d->m_viewScale *= factor;
            QGraphicsView::scale(factor, factor);
        }
        d->m_lastWidth = width;
    }
    d->fitSceneToView(event->size());
}

void DrawPanelPrivate::fitSceneToView(QSize size)
{
    // Maps the widget's size back through the view: at scale 2, an 800 by 600 panel shows 400 by
    // 300 scene units. onSceneChanged recognises a report of the whole scene by this rectangle, so
    // it must follow each change of scale or size.
    const QRectF shown = q->viewportTransform().inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(size)));
    if (!shown.isEmpty())
        m_scene->setSceneRect(shown);
}

QPointF DrawPanel::bottomRightPoint() const
{
    return d->m_scene->shapesExtent();
}

QRectF DrawPanel::bounding() const
{
    // In the parent widget's coordinates, unlike bottomRightPoint(), which the scene answers.
    return QRectF(geometry());
}

void DrawPanel::onControlling(QMatrix m)
{
    // Replaces the view's transform instead of multiplying onto it, so successive calls do not add
    // up.
    setTransform(QTransform(m), false);
    d->fitSceneToView(size());
}

// Pointer events that the view does not map itself.

QPointF DrawPanelPrivate::toScene(const QPointF &widgetPos) const
{
    // Events of the panel count from the panel's corner, the transform from the viewport's. With
    // the viewport at (1, 1) and an unscrolled view at scale 2, (21, 11) becomes (20, 10) and then
    // (10, 5).
    const QPointF inViewport = widgetPos - QPointF(q->viewport()->pos());
    return q->viewportTransform().inverted().map(inViewport);
}

bool DrawPanel::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return QGraphicsView::event(event);
    auto *touch = static_cast<QTouchEvent *>(event);
    QList<QTouchEvent::TouchPoint> points = touch->touchPoints();
    for (QTouchEvent::TouchPoint &point : points)
        point.setPos(d->toScene(point.pos()));
    // The scene is called directly with a rebuilt event, in which pos() of each point is in scene
    // coordinates; the points' other positions stay as they came.
    QTouchEvent mapped(type, touch->device(), touch->modifiers(), touch->touchPointStates(), points);
    return d->m_scene->event(&mapped);
}

void DrawPanel::tabletEvent(QTabletEvent *event)
{
    QTabletEvent mapped(event->type(), d->toScene(event->posF()), event->globalPosF(), event->deviceType(),
                        event->pointerType(), event->pressure(), event->xTilt(), event->yTilt(),
                        event->tangentialPressure(), event->rotation(), event->z(), event->modifiers(),
                        event->uniqueId(), event->button(), event->buttons());
    // Qt follows an unaccepted tablet event with a mouse event, so the scene's answer is passed
    // back to avoid handling a stroke twice.
    event->setAccepted(d->m_scene->event(&mapped));
}

void DrawPanel::paintEvent(QPaintEvent *event)
{
    // Replaces the view's own painting: the kept picture is brought up to date and painted, then
    // the live items over it.
    d->paint(event);
}

// Page content.

void DrawPanel::clearShapes()
{
    d->m_scene->clearShapes();
    d->autoSave(d->currentPageId());
}

void DrawPanel::clearAllShapes()
{
    d->m_scene->clearAllShapes();
}

void DrawPanel::undo()
{
    // The scene changes first, because a save takes the page's content at the moment of the call.
    d->m_scene->undo();
    d->autoSave(d->currentPageId());
}

void DrawPanel::redo()
{
    d->m_scene->redo();
    d->autoSave(d->currentPageId());
}

void DrawPanel::reset(QString pageId)
{
    resetKeeping(pageId, {});
}

void DrawPanel::resetKeeping(const QString &pageId, const QSet<QString> &keptIds)
{
    d->m_scene->resetPage(pageId, keptIds);
    const LogicalPage *page = d->m_scene->currentPage();
    // The undo history is dropped only when the id names the page shown; an empty id or that of
    // another page leaves it.
    if (page && !pageId.isEmpty() && pageId == page->id())
        d->m_scene->resetUndoRedo();
}

QStringList DrawPanel::getShapeIds() const
{
    const LogicalPage *page = d->m_scene->currentPage();
    return page ? page->getShapeIds() : QStringList();
}

QHash<QString, QString> DrawPanel::shapeUsers(const QString &pageId) const
{
    QHash<QString, QString> users;
    if (const LogicalPage *page = d->m_scene->pageById(pageId)) {
        for (const LogicalShape *shape : page->logicalShapes())
            users.insert(shape->id(), shape->userId());
    }
    return users;
}

QByteArray DrawPanel::shapeNormalizedDataById(QString shapeId, QString pageId)
{
    // A copy owned by this method, since normalising changes the shape in place and the one on the
    // page must keep its layout.
    const std::unique_ptr<LogicalShape> copy(d->m_scene->copyShape(shapeId, pageId));
    if (!copy)
        return QByteArray();
    copy->normalizeMapTo(d->layoutOf(pageId));
    return ShapeDataConverter::toByteArray(copy.get());
}

// Pages.

void DrawPanel::setPage(QString pageId)
{
    // Before the scene lets go of the items of the page it shows, markers included.
    d->removeLaserPointers();
    // Must run while the scene still shows the old page: the picture is stored with a hash of the
    // items now in the scene.
    d->keepPicture(pageId);
    d->m_scene->setPage(pageId);
}

void DrawPanel::setPage(PageData *page)
{
    // Comes before the null check, so a null page still resets the panel.
    reset();
    if (!page)
        return;
    // The shapes change owner: taken off the caller's page before the scene keeps them.
    QList<ShapeData *> &records = *page->shapes();
    QList<LogicalShape *> taken;
    // The index moves on only past records that stay. For shape, other, shape: the first is
    // removed, the other is now at 0 and skipped, the last is removed at 1, and the caller's page
    // keeps the other.
    for (int i = 0; i < records.size();) {
        if (auto *shape = dynamic_cast<LogicalShape *>(records.at(i))) {
            taken.append(shape);
            records.removeAt(i);
        } else {
            ++i;
        }
    }
    for (LogicalShape *shape : taken)
        d->m_scene->addShape(shape, false);
}

LogicalPage *DrawPanel::currentPage()
{
    return d->m_scene->currentPage();
}

PageData *DrawPanel::currentPageData()
{
    return d->m_scene->currentPage();
}

// The scene's local changes, on their way out.

QRectF DrawPanelPrivate::layoutOf(const QString &pageId) const
{
    const LogicalPage *page = m_scene->pageById(pageId);
    const QRectF rect = page ? page->getNormalizeCoordinate() : QRectF();
    // An unknown page, or one not laid out yet, falls back to the panel's rectangle, which also
    // avoids dividing by zero.
    return rect.width() != 0 && rect.height() != 0 ? rect : m_normalizeRect;
}

PointData DrawPanelPrivate::normalized(PointData point, const QString &pageId) const
{
    point.normalizeMapTo(layoutOf(pageId));
    return point;
}

void DrawPanelPrivate::onSceneDrawingStarted(LogicalShape *const shape, PointData point)
{
    emit q->onLocalDrawingStarted(shape, normalized(point, shape->pageId()));
}

void DrawPanelPrivate::onSceneDrawingMoving(LogicalShape *const shape, PointData point)
{
    emit q->onLocalDrawingMoving(shape, normalized(point, shape->pageId()));
}

void DrawPanelPrivate::onSceneDrawingEnd(LogicalShape *const shape, PointData point)
{
    // Here the signal goes out before the save; an erase or a revert saves first and then signals.
    emit q->onLocalDrawingEnd(shape, normalized(point, shape->pageId()));
    autoSave(shape->pageId());
}

// The scene erases and restores by itself only on the page it shows.
void DrawPanelPrivate::onLocalShapeErasedProxy(QStringList &shapeIds)
{
    autoSave(currentPageId());
    emit q->onLocalShapeErased(shapeIds);
}

void DrawPanelPrivate::onLocalShapeRevertedProxy(QStringList &shapeIds)
{
    autoSave(currentPageId());
    emit q->onLocalShapeReverted(shapeIds);
}

void DrawPanelPrivate::onSceneShapesTransformed(QList<LogicalShape *> shapes, QTransform t)
{
    // The payload names its user and page after the first shape: no shape, no payload.
    if (shapes.isEmpty())
        return;
    const LogicalShape *first = shapes.first();
    // Only the shift depends on the page's size, so it alone is normalised: a drag of (100, 50) on
    // a page of 1000 by 500 is sent as (0.1, 0.1). The other matrix parts go out unchanged.
    const PointData step = normalized(PointData(float(t.dx()), float(t.dy())), first->pageId());
    const QTransform sent(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), step.x(), step.y(), t.m33());
    QStringList ids;
    for (const LogicalShape *shape : shapes)
        ids.append(shape->id());
    // One payload covers all the shapes, under the user and page of the first.
    emit q->onLocalShapePropertyChanged(ShapeDataConverter::toShapeProperty(
        first->userId(), first->pageId(), ids, PropertyTransform, QVariant::fromValue(sent)));
    // A drag step costs no disk write: its page is written when the drag ends.
    autoSaveLater(first->pageId());
}

void DrawPanelPrivate::onSceneShapesTransformEnd(QList<LogicalShape *> shapes)
{
    emit q->onLocalShapePropertyChangeEnd(shapes);
    // Writes the pages that the drag's steps marked, without waiting for the timer.
    saveMarkedPages();
}

void DrawPanelPrivate::onLocalShapeTextChangedProxy(LogicalShape *shape, QString text)
{
    if (!shape)
        return;
    emit q->onLocalShapePropertyChanged(ShapeDataConverter::toShapeProperty(
        shape->userId(), shape->pageId(), QStringList {shape->id()}, PropertyText, text));
    // Ends the change as well: receivers get the new text, the page is saved, and then the end
    // signal follows. A finish reported by the scene itself takes only the last two steps.
    onLocalShapeTextInputFinishProxy(shape, text);
}

void DrawPanelPrivate::onLocalShapeTextInputFinishProxy(LogicalShape *shape, QString text)
{
    Q_UNUSED(text)
    if (!shape)
        return;
    autoSave(shape->pageId());
    emit q->onLocalShapePropertyChangeEnd(QList<LogicalShape *> {shape});
}
