#include "shapepolygon.h"

#include "polygongeometry.h"

ShapePolygon::ShapePolygon(const QString &userId, const QString &id, int vertexCount)
    : ShapeTwoPoints(userId, id)
    , m_vertexCount(vertexCount)
    , m_vertices(vertexCount)
{ }

void ShapePolygon::calculateKeyPoints()
{
    if (pointCount() < 2) {
        m_vertices = QPolygonF(m_vertexCount);
        return;
    }
    fitToDrag();
    growBoundingRect();
    m_vertices = verticesIn(boundingMiddle());
}

void ShapePolygon::fitToDrag()
{
    setBoundingMiddle(keyRect());
}

void ShapePolygon::fitEquilateral()
{
    if (const auto anchored = anchoredRect(equilateralExtent(keyRect())))
        setBoundingMiddle(*anchored);
}

void ShapePolygon::paint(QPainter *painter)
{
    PolygonGeometry::paintPolygon(painter, m_vertices);
}

QPainterPath ShapePolygon::shape() const
{
    const QRectF outer = boundingRect();
    return PolygonGeometry::bandPath(verticesIn(outer), verticesIn(shrunk(outer, penWidth())));
}

bool ShapePolygon::contains(const QPointF &point) const
{
    const QRectF outer = boundingRect();
    return PolygonGeometry::bandContains(verticesIn(outer), verticesIn(shrunk(outer, penWidth())), point);
}
