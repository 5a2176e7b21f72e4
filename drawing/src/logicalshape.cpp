#include <nyDraw/logicalshape.h>

#include "polylineoutline.h"

#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QPointF positionOf(const PointData &p)
{
    return p.pointF();
}

// pen width + 3, rounded as the peers round it (two single-precision additions).
float updateWidth(float penWidth)
{
    const float plusOne = penWidth + 1.0f;
    return plusOne + 2.0f;
}

bool encloses(const QRectF &outer, const QRectF &inner)
{
    return !outer.isNull() && outer.left() <= inner.left() && outer.top() <= inner.top()
        && outer.right() >= inner.right() && outer.bottom() >= inner.bottom();
}

bool isInsideUnitBand(const PointData &p)
{
    return (p.x() > 0 && p.x() < 1) || (p.y() > 0 && p.y() < 1);
}

} // namespace

LogicalShape::LogicalShape(const QString &userId, const QString &id)
    : ShapeData(userId, id)
    , m_pen(penColor(), penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
    , m_recordPenWidth(penWidth())
    , m_outline(std::make_unique<PolylineOutline>())
{
    setFlag(ItemIsSelectable);
    setFlag(ItemSendsGeometryChanges);
    // Hands the exposed area to paint(), so a long stroke repaints only what a new point touched.
    setFlag(ItemUsesExtendedStyleOption);
    setAcceptHoverEvents(false);
}

LogicalShape::LogicalShape(const QString &userId)
    : LogicalShape(userId, QString())
{ }

LogicalShape::~LogicalShape() = default;

void LogicalShape::drawingStart(PointData &point)
{
    storeStatus(Drawing);
    clearPoints();
    appendPoint(point);
    m_updatingArea = bounding(point.x(), point.y(), updateWidth(penWidth()));
    m_textArea = m_boundingMiddle;
}

void LogicalShape::drawingMove(PointData &point)
{
    storeStatus(Drawing);
    if (pointCount() == 0) {
        m_updatingArea = bounding(point, penWidth());
        appendPoint(point);
        return;
    }
    appendIfMoved(point);
}

void LogicalShape::drawingEnd(PointData &point)
{
    storeStatus(Finished);
    if (pointCount() > 0 && appendIfMoved(point))
        m_textArea = m_boundingMiddle;
}

bool LogicalShape::appendIfMoved(const PointData &point)
{
    const PointData last = pointList().last();
    if (last.isSamePos(point))
        return false;
    appendPoint(point);
    m_updatingArea = bounding(last, point, updateWidth(penWidth()));
    return true;
}

void LogicalShape::calculateKeyPoints()
{
    if (m_deferOutline)
        return;
    if (pointCount() == 0) {
        m_outline->setPath(QPainterPath());
        return;
    }
    m_outline->sync(pointList(), positionOf);
    m_boundingMiddle = m_outline->bounds();
    m_textArea = m_boundingMiddle;
    QRectF rect = m_boundingMiddle;
    extend(rect, penWidth() / 2, penWidth() / 2);
    setBoundingRectangle(rect);
}

void LogicalShape::paint(QPainter *painter)
{
    const QList<PointData> &points = pointList();
    if (points.size() == 1) {
        painter->drawPoint(int(points.first().x()), int(points.first().y()));
        return;
    }
    // Points inside the unit band are normalised leftovers, not page positions.
    QPolygonF polyline;
    polyline.reserve(points.size());
    for (const PointData &p : points) {
        if (!isInsideUnitBand(p))
            polyline.append(p.pointF());
    }
    if (m_paintArea.isNull() || polyline.size() < 2) {
        painter->drawPolyline(polyline);
        return;
    }
    // Only the runs of segments that reach the repainted area. With round caps
    // and joins they paint the same pixels there, and stroking them as one
    // path keeps a translucent pen from darkening where the runs cross.
    const qreal reach = painter->pen().widthF() / 2;
    QPainterPath runs;
    bool inRun = false;
    bool everySegment = true;
    for (int i = 1; i < polyline.size(); ++i) {
        if (!meetsPaintArea(polyline.at(i - 1), polyline.at(i), reach)) {
            inRun = false;
            everySegment = false;
            continue;
        }
        if (!inRun)
            runs.moveTo(polyline.at(i - 1));
        runs.lineTo(polyline.at(i));
        inRun = true;
    }
    if (everySegment)
        painter->drawPolyline(polyline);
    else if (!runs.isEmpty())
        painter->strokePath(runs, painter->pen());
}

bool LogicalShape::meetsPaintArea(const QPointF &from, const QPointF &to, qreal reach) const
{
    if (m_paintArea.isNull())
        return true;
    // One pixel more for the antialiased edge.
    const qreal margin = reach + 1;
    return QRectF(from, to).normalized().adjusted(-margin, -margin, margin, margin).intersects(m_paintArea);
}

void LogicalShape::paint(QPainter *painter, ShapeStatus status)
{
    if (pointCount() == 0)
        return;
    preparePainter(painter);
    if (status == UnderMouse) {
        QPen pen = painter->pen();
        pen.setColor(penColor().lighter(150));
        painter->setPen(pen);
    }
    paint(painter);
    if (status == SelectedRegion || status == Moving)
        paintBounding(painter);
    if (m_isPaintBasePoints)
        paintBasePoints(painter);
}

void LogicalShape::paintBasePoints(QPainter *painter)
{
    painter->setPen(QPen(Qt::red, 1));
    for (const PointData &p : pointList())
        painter->drawEllipse(p.pointF(), 2, 2);
}

void LogicalShape::paintBaseLines(QPainter *painter)
{
    const QList<PointData> &points = pointList();
    if (points.size() < 2)
        return;
    painter->setPen(QPen(Qt::yellow, 1));
    for (int i = 1; i < points.size(); ++i)
        painter->drawLine(points.at(i - 1).pointF(), points.at(i).pointF());
}

void LogicalShape::paintBounding(QPainter *painter)
{
    if (pointCount() == 0)
        return;
    painter->setPen(QPen(Qt::green, 1));
    painter->drawRect(boundingRect());
}

void LogicalShape::paintAssistantShapes(QPainter *) { }

QList<PointData> *LogicalShape::points()
{
    // The caller may change the list behind our back; the outline keeps the path through the points as they were.
    outline();
    m_outline->invalidate();
    return ShapeData::points();
}

void LogicalShape::appendPoint(float x, float y)
{
    ShapeData::appendPoint(x, y);
    calculateKeyPoints();
}

void LogicalShape::appendPoint(const PointData &point)
{
    ShapeData::appendPoint(point);
    calculateKeyPoints();
}

void LogicalShape::insertPoint(int position, float x, float y)
{
    ShapeData::insertPoint(position, x, y);
    m_outline->invalidate();
    calculateKeyPoints();
}

void LogicalShape::replacePoint(int position, const PointData &point)
{
    ShapeData::replacePoint(position, point);
    m_outline->invalidate();
    calculateKeyPoints();
}

void LogicalShape::removeAt(int position)
{
    // The outline stays as it is until the next edit, which rebuilds it whole.
    outline();
    ShapeData::removeAt(position);
    m_outline->invalidate();
}

void LogicalShape::clearPoints()
{
    ShapeData::clearPoints();
    m_outline->invalidate();
    calculateKeyPoints();
}

void LogicalShape::mapTo(const QRectF &rect)
{
    ShapeData::mapTo(rect);
    m_outline->invalidate();
    calculateKeyPoints();
}

namespace {

template<typename MapPoint> QTransform withMappedTranslation(const QTransform &t, MapPoint map)
{
    PointData translation(float(t.m31()), float(t.m32()));
    map(translation);
    return QTransform(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), translation.x(), translation.y(), t.m33());
}

} // namespace

void LogicalShape::normalizeMapTo(const QRectF &rect)
{
    m_outline->invalidate();
    ShapeData::normalizeMapTo(rect);
    calculateKeyPoints();
    setTransform(withMappedTranslation(transform(), [&rect](PointData &p) { p.normalizeMapTo(rect); }));
}

void LogicalShape::normalizedToRender(const QRectF &rect)
{
    // Every point goes through replacePoint; building the outline after each one
    // would cost O(n^2) for a long stroke and end in the same outline.
    m_deferOutline = true;
    ShapeData::normalizedToRender(rect);
    m_deferOutline = false;
    calculateKeyPoints();
    setTransform(withMappedTranslation(transform(), [&rect](PointData &p) { p.normalizedToRender(rect); }));
}

void LogicalShape::setPenWidth(float width)
{
    m_recordPenWidth = width;
    // At scale 1 exactly the record's width, not a product rounded twice.
    const float drawn = m_widthScale == 1.0 ? width : float(double(width) * m_widthScale);
    m_pen.setWidthF(drawn);
    ShapeData::setPenWidth(drawn);
}

bool LogicalShape::setWidthScale(double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1.0;
    const float before = penWidth();
    m_widthScale = scale;
    setPenWidth(m_recordPenWidth);
    return penWidth() != before;
}

std::optional<QRectF> LogicalShape::takeBuiltIn()
{
    return std::exchange(m_builtIn, std::nullopt);
}

void LogicalShape::setPenColor(const QColor &color)
{
    m_pen.setColor(color);
    ShapeData::setPenColor(color);
}

QRectF LogicalShape::boundingRect() const
{
    return m_itemRect;
}

QPainterPath LogicalShape::shape() const
{
    return outline();
}

bool LogicalShape::contains(const QPointF &point) const
{
    const qreal radius = std::max(qreal(penWidth()) / 2, qreal(9));
    QPainterPath disc;
    disc.addEllipse(point, radius, radius);
    return shape().intersects(disc);
}

void LogicalShape::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (pointCount() == 0)
        return;
    const bool hovered = option && (option->state & QStyle::State_MouseOver);
    m_paintArea = option ? option->exposedRect : QRectF();
    paint(painter, hovered ? UnderMouse : status());
    m_paintArea = QRectF();
}

QRectF LogicalShape::boundingRectTransformed() const
{
    return transform().mapRect(boundingRect());
}

QRectF LogicalShape::getCenterFillArea(const QSizeF &size) const
{
    const qreal w = m_boundingMiddle.width();
    const qreal h = m_boundingMiddle.height();
    const qreal boxW = size.width();
    const qreal boxH = size.height();
    if (h <= 0 || boxH <= 0)
        return QRectF(0, 0, int(w), int(h));
    if (w / h > boxW / boxH) {
        const qreal fitH = h * boxW / w;
        return QRectF(0, (boxH - fitH) / 2, boxW, fitH);
    }
    const qreal fitW = w * boxH / h;
    return QRectF((boxW - fitW) / 2, 0, fitW, boxH);
}

QRectF LogicalShape::bounding(float x, float y, float w)
{
    const float half = w / 2;
    return QRectF(x - half, y - half, w, w);
}

QRectF LogicalShape::bounding(float x1, float y1, float x2, float y2, float w)
{
    const float half = w / 2;
    const float left = std::min(x1, x2) - half;
    const float top = std::min(y1, y2) - half;
    const float right = std::max(x1, x2) + half;
    const float bottom = std::max(y1, y2) + half;
    return QRectF(left, top, right - left, bottom - top);
}

QRectF LogicalShape::bounding(float x1, float y1, float x2, float y2, float x3, float y3, float w)
{
    const float half = w / 2;
    const float left = std::min({x1, x2, x3}) - half;
    const float top = std::min({y1, y2, y3}) - half;
    const float right = std::max({x1, x2, x3}) + half;
    const float bottom = std::max({y1, y2, y3}) + half;
    return QRectF(left, top, right - left, bottom - top);
}

QRectF LogicalShape::bounding(const PointData &p, float w)
{
    return bounding(p.x(), p.y(), w);
}

QRectF LogicalShape::bounding(const PointData &p1, const PointData &p2, float w)
{
    return bounding(p1.x(), p1.y(), p2.x(), p2.y(), w);
}

QRectF LogicalShape::bounding(const PointData &p1, const PointData &p2, const PointData &p3, float w)
{
    return bounding(p1.x(), p1.y(), p2.x(), p2.y(), p3.x(), p3.y(), w);
}

QRectF LogicalShape::bounding(const QList<PointData> *points, float w)
{
    if (!points || points->isEmpty())
        return QRectF(-1, -1, 1, 1);
    float left = points->first().x();
    float top = points->first().y();
    float right = left;
    float bottom = top;
    for (const PointData &p : *points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return bounding(left, top, right, bottom, w);
}

float LogicalShape::distance(float x1, float y1, float x2, float y2)
{
    if (x1 == x2)
        return std::fabs(y2 - y1);
    if (y1 == y2)
        return std::fabs(x2 - x1);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

float LogicalShape::distance(const PointData &p1, const PointData &p2)
{
    return distance(p1.x(), p1.y(), p2.x(), p2.y());
}

float LogicalShape::distance(const QPointF &p1, const QPointF &p2)
{
    return distance(float(p1.x()), float(p1.y()), float(p2.x()), float(p2.y()));
}

bool LogicalShape::isNearTarget(float x1, float y1, float x2, float y2, float tolerance)
{
    return distance(x1, y1, x2, y2) <= tolerance;
}

bool LogicalShape::isNearTarget(const PointData &p1, const PointData &p2, float tolerance)
{
    return distance(p1, p2) <= tolerance;
}

bool LogicalShape::isNearTarget(const QPointF &p1, const QPointF &p2, float tolerance)
{
    return distance(p1, p2) <= tolerance;
}

void LogicalShape::extend(QRectF &rect, float dx, float dy)
{
    rect.adjust(-dx, -dy, dx, dy);
}

void LogicalShape::extendTo(QRectF &rect, float x, float y)
{
    if (x < rect.left())
        rect.setLeft(x);
    else if (x > rect.right())
        rect.setRight(x);
    if (y < rect.top())
        rect.setTop(y);
    else if (y > rect.bottom())
        rect.setBottom(y);
}

void LogicalShape::extendTo(QRectF &rect, const PointData &point)
{
    extendTo(rect, point.x(), point.y());
}

void LogicalShape::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    update();
    QGraphicsItem::mousePressEvent(event);
}

void LogicalShape::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    update();
    QGraphicsItem::mouseMoveEvent(event);
}

void LogicalShape::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    update();
    QGraphicsItem::mouseReleaseEvent(event);
}

QVariant LogicalShape::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemTransformHasChanged)
        setIsChanged(true);
    return QGraphicsItem::itemChange(change, value);
}

void LogicalShape::setBoundingRectangle(const QRectF &rect)
{
    m_boundingRect = rect;
    updateItemRect();
}

void LogicalShape::reserveGrowth(bool on)
{
    m_reserveGrowth = on;
    updateItemRect();
}

void LogicalShape::updateItemRect()
{
    QRectF rect = m_boundingRect;
    if (m_reserveGrowth) {
        if (encloses(m_itemRect, m_boundingRect))
            return;
        // Half the stroke's size again on every side: a growing stroke needs a
        // new reserve only a few times.
        const qreal dx = std::max(qreal(64), m_boundingRect.width() / 2);
        const qreal dy = std::max(qreal(64), m_boundingRect.height() / 2);
        rect.adjust(-dx, -dy, dx, dy);
    }
    if (rect != m_itemRect) {
        prepareGeometryChange();
        m_itemRect = rect;
    }
}

void LogicalShape::preparePainter(QPainter *painter)
{
    painter->setPen(m_pen);
}

const QPainterPath &LogicalShape::outline() const
{
    return m_outline->path(pointList(), positionOf);
}

void LogicalShape::setOutline(const QPainterPath &path)
{
    m_outline->setPath(path);
}
