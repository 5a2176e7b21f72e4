#include "shapeellipse.h"

#include <nyDraw/shapetype.h>

#include <QPainter>

#include <cmath>

ShapeEllipse::ShapeEllipse(const QString &userId, const QString &id)
    : ShapeTwoPoints(userId, id)
{ }

int ShapeEllipse::shapeType() const
{
    return ShapeTypeEllipse;
}

void ShapeEllipse::calculateKeyPoints()
{
    if (pointCount() == 0) {
        m_center = QPointF(-1, -1);
        setRadii(1, 1);
        return;
    }
    if (pointCount() == 1) {
        setRadii(1, 1);
        setBoundingMiddle(QRectF(startPoint().x(), startPoint().y(), 1, 1));
    } else {
        fitToDrag();
    }
    growBoundingRect();
    m_center = boundingMiddle().center();
}

void ShapeEllipse::fitToDrag()
{
    const QRectF key = keyRect();
    setBoundingMiddle(key);
    setRadii(float(key.width() / 2), float(key.height() / 2));
}

void ShapeEllipse::setRadii(float rx, float ry)
{
    m_radiusX = rx;
    m_radiusY = ry;
}

void ShapeEllipse::paint(QPainter *painter)
{
    painter->drawEllipse(m_center, m_radiusX, m_radiusY);
}

void ShapeEllipse::paintAssistantShapes(QPainter *painter)
{
    paintDragRectangle(painter);
}

QPainterPath ShapeEllipse::shape() const
{
    QPainterPath path;
    path.addEllipse(m_center, m_radiusX, m_radiusY);
    const float w = penWidth();
    if (m_radiusX > w && m_radiusY > w) {
        QPainterPath inner;
        inner.addEllipse(m_center, m_radiusX - w, m_radiusY - w);
        path = path.subtracted(inner);
    }
    return path;
}

bool ShapeEllipse::contains(const QPointF &point) const
{
    const double h = penWidth() / 2.0;
    const double dx = point.x() - m_center.x();
    const double dy = point.y() - m_center.y();
    if (m_radiusX == m_radiusY) {
        const double distance = std::sqrt(dx * dx + dy * dy);
        return m_radiusX - h <= distance && distance <= m_radiusX + h;
    }
    const auto ratio = [dx, dy](double rx, double ry) {
        return dx * dx / (rx * rx) + dy * dy / (ry * ry);
    };
    return ratio(m_radiusX - h, m_radiusY - h) >= 1 && ratio(m_radiusX + h, m_radiusY + h) <= 1;
}
