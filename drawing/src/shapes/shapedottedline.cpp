#include "shapedottedline.h"

#include <nyDraw/shapetype.h>

#include <QPainter>

ShapeDottedLine::ShapeDottedLine(const QString &userId, const QString &id)
    : ShapeLine(userId, id)
{ }

int ShapeDottedLine::shapeType() const
{
    return ShapeTypeDottedLine;
}

void ShapeDottedLine::paint(QPainter *painter)
{
    if (pointCount() == 0)
        return;
    if (pointCount() == 1) {
        painter->drawPoint(int(startPoint().x()), int(startPoint().y()));
        return;
    }
    QPen pen = drawingPen();
    pen.setStyle(Qt::DashDotLine);
    painter->setPen(pen);
    painter->drawLine(startPoint().pointF(), endPoint().pointF());
}
