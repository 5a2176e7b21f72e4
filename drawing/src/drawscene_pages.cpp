// The scene's pages: switching the shown page, shapes that come from outside
// the scene, copies for sending, stacking and the extent of the shapes.
#include "drawscene.h"

#include "numberlimits.h"
#include "shapefactory.h"
#include "shapelayout.h"
#include "shapetext.h"
#include "textedit.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <algorithm>

namespace {

bool isEmptyRect(const QRectF &rect)
{
    return rect.width() == 0 || rect.height() == 0;
}

void raiseOnPage(LogicalPage &page, QGraphicsItem *item)
{
    if (item->zValue() < page.zValueMax())
        item->setZValue(page.AddZValueMax());
}

} // namespace

LogicalPage *DrawScene::pageById(const QString &pageId) const
{
    const auto it = m_pages.find(pageId);
    return it == m_pages.end() ? nullptr : it->second.get();
}

LogicalPage *DrawScene::ensurePage(const QString &pageId)
{
    if (LogicalPage *page = pageById(pageId))
        return page;
    auto page = std::make_unique<LogicalPage>(pageId);
    giveRect(page.get());
    LogicalPage *raw = page.get();
    m_pages.emplace(pageId, std::move(page));
    return raw;
}

QRectF DrawScene::pageNormalizeRect(const QString &pageId)
{
    return ensurePage(pageId)->getNormalizeCoordinate();
}

bool DrawScene::isInItsPage(const LogicalShape *shape) const
{
    const LogicalPage *page = shape ? pageById(shape->pageId()) : nullptr;
    return page && page->logicalShapeById(shape->id());
}

void DrawScene::setPage(const QString &pageId)
{
    if (m_currentPage && m_currentPage->id() == pageId)
        return;
    finishTextInput();
    // The peer must not be left with a stroke that never ends.
    endOpenStroke();
    // Gestures and the selection belong to the page that was shown.
    dropRegionSelector();
    dropEraserPath();
    m_selectedShapes.clear();
    detachShownPage();
    m_currentShape = nullptr;

    LogicalPage *page = pageById(pageId);
    if (page)
        layOutAnew(page, page->logicalShapes());
    else
        page = ensurePage(pageId);
    m_currentPage = page;
    giveRect(page);

    // The history belongs to the page that was shown.
    resetUndoRedo();

    for (LogicalShape *shape : page->logicalShapes()) {
        shape->calculateKeyPoints();
        addItem(shape);
    }
}

void DrawScene::detachShownPage()
{
    if (m_currentPage) {
        for (LogicalShape *shape : m_currentPage->logicalShapes()) {
            if (shape->scene() == this)
                removeItem(shape);
        }
    }
    // What is left was kept only for a restore on that page: nothing owns it
    // any more. The editor stays for the next page.
    m_erased.clear();
    const QList<QGraphicsItem *> rest = items();
    for (QGraphicsItem *item : rest) {
        if (!item->parentItem() && item != m_textEdit.get())
            delete item;
    }
}

void DrawScene::layOutAnew(LogicalPage *page, const QList<LogicalShape *> &shapes)
{
    // However little the rectangle changed: a page whose shapes stayed
    // would take the new rectangle for the one they are laid out in.
    ShapeLayout::relayOut(shapes, page->getNormalizeCoordinate(), m_normalizeRect, m_widthScale);
    giveRect(page);
}

void DrawScene::giveRect(LogicalPage *page) const
{
    page->setNormalizeCoordinate(m_normalizeRect);
    page->setWidthScale(m_widthScale);
}

void DrawScene::fitToPage(LogicalShape *shape, const LogicalPage *page)
{
    if (shape->setWidthScale(page->widthScale()) && shape->pointCount() > 0) {
        shape->calculateKeyPoints();
        fitTextBox(shape);
    }
}

void DrawScene::refitShownPage()
{
    if (!m_currentPage || m_currentPage->getNormalizeCoordinate() == m_normalizeRect)
        return;
    // What a gesture or the editor holds was laid out in the old rectangle.
    finishTextInput();
    dropRegionSelector();
    dropEraserPath();
    m_selectedShapes.clear();
    QList<LogicalShape *> shapes = m_currentPage->logicalShapes();
    // The erased ones kept for a restore come back where their page is now.
    shapes += m_erased.values();
    layOutAnew(m_currentPage, shapes);
    recomputeExtent();
}

void DrawScene::addShape(LogicalShape *shape, bool notify)
{
    if (!shape)
        return;
    if (isInItsPage(shape)) {
        // A newer version of a shape its page holds: it takes the older one's
        // place on the shown page and is dropped for any other page.
        const LogicalPage *page = pageById(shape->pageId());
        const LogicalShape *held = page->logicalShapeById(shape->id());
        shape->setWidthScale(page->widthScale());
        if (!replaceShape(shape, false) && held != shape)
            delete shape;
        return;
    }
    LogicalPage *page = ensurePage(shape->pageId());
    fitToPage(shape, page);
    page->append(shape);
    // Stacked as it comes, whether its page is shown or not: a page shown
    // later has it where it would lie had it come while the page was shown.
    // A stacking value out of range (no record or payload gives one) leaves the counter alone.
    if (NumberLimits::isZValue(shape->zValue()) && shape->zValue() > page->zValueMax())
        page->setZValueMax(static_cast<unsigned int>(shape->zValue() + 1));
    if (shape->zValue() < 1)
        raiseOnPage(*page, shape);
    if (page != m_currentPage)
        return;

    // A reload or the peer brings the shape back: the copy kept for a restore goes.
    dropErased(shape->id());
    addItem(shape);
    if (notify) {
        emit onLocalShapeAdded(shape);
    } else {
        if (shape->fontPixelRatio() > 0)
            shape->setTextSize(NumberLimits::textPixelSize(m_normalizeRect.width(), shape->fontPixelRatio()));
        fitTextBox(shape);
    }
    emit shapeJoined(shape);
}

bool DrawScene::replaceShape(LogicalShape *shape, bool notify)
{
    if (!shape || !m_currentPage || shape->pageId() != m_currentPage->id())
        return false;
    LogicalShape *older = m_currentPage->logicalShapeById(shape->id());
    if (older && older != shape) {
        if (older->scene() == this)
            removeItem(older);
        if (older == m_currentShape) {
            if (m_strokeOpen)
                dropStroke();
            m_currentShape = nullptr;
        }
    }
    shape->calculateKeyPoints();
    m_currentPage->remove(shape->id());
    m_currentPage->append(shape);
    if (shape->scene() != this)
        addItem(shape);
    if (older != shape) {
        forgetShape(older);
        delete older;
    }
    if (notify)
        emit onLocalShapeReplaced(shape);
    return true;
}

LogicalShape *DrawScene::copyShape(const QString &shapeId, const QString &pageId) const
{
    const LogicalPage *page = pageById(pageId);
    LogicalShape *source = page ? page->logicalShapeById(shapeId) : nullptr;
    if (!source)
        return nullptr;
    LogicalShape *copy
        = ShapeFactory::getInstance().newShape(source->userId(), source->id(), DrawingPenStatus(source->shapeType()));
    copy->setPageId(pageId);
    copy->setWidthScale(source->widthScale());
    copy->setPenWidth(source->recordPenWidth());
    copy->setPenColor(source->penColor());
    copy->setTextFont(source->textFont());
    const qreal width = m_normalizeRect.width();
    const int textPixels = NumberLimits::textPixelSize(width, source->fontPixelRatio());
    copy->setTextSize(textPixels);
    // The source's ratio at single precision.
    if (width != 0)
        copy->setFontPixelRatio(float(width * source->fontPixelRatio()) / width);
    copy->setTextColor(source->textColor());
    copy->setText(source->text());
    copy->setTransform(source->transform());
    copy->setZValue(source->zValue());
    for (const PointData &point : *source->points())
        copy->appendPoint(point);
    return copy;
}

void DrawScene::clearAllShapes()
{
    clearShapes();
    for (const auto &entry : m_pages)
        clearPageQuietly(entry.first);
}

void DrawScene::resetPage(const QString &pageId, const QSet<QString> &keptIds)
{
    if (pageId.isEmpty() && m_currentPage)
        clearPageQuietly(m_currentPage->id(), keptIds);
    if (pageById(pageId))
        clearPageQuietly(pageId, keptIds);
}

void DrawScene::clearPageQuietly(const QString &pageId, const QSet<QString> &keptIds)
{
    const LogicalPage *page = pageById(pageId);
    if (!page || page->shapeCount() == 0)
        return;
    QStringList ids = page->getShapeIds();
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](const QString &id) { return keptIds.contains(id); }),
              ids.end());
    eraseShapes(ids, pageId, false);
}

void DrawScene::setNormalizeCoordinate(const QRectF &rect)
{
    if (isEmptyRect(rect))
        return;
    m_normalizeRect = rect;
    // A page with shapes, or with erased ones an undo may bring back, keeps
    // the rectangle they were laid out in until it is laid out anew.
    if (m_currentPage && m_currentPage->shapeCount() == 0 && m_erased.isEmpty())
        giveRect(m_currentPage);
}

void DrawScene::bringToFront(QGraphicsItem *item)
{
    if (item && m_currentPage)
        raiseOnPage(*m_currentPage, item);
}

void DrawScene::recomputeExtent()
{
    QPointF extent(0, 0);
    if (m_currentPage) {
        for (const LogicalShape *shape : m_currentPage->logicalShapes()) {
            const QPointF corner = shape->boundingRectTransformed().bottomRight();
            extent.setX(std::max(extent.x(), corner.x()));
            extent.setY(std::max(extent.y(), corner.y()));
        }
    }
    m_shapesExtent = extent;
}
