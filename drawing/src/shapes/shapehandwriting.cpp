#include "shapehandwriting.h"

#include <nyDraw/shapetype.h>

#include <QLine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const float minimumStep = 3.0f;
const double fullPressure = 1.0;
const qreal thinnestWidth = 1.5;

int rounded(float v)
{
    return int(v + 0.5f);
}

QPointF roundedPoint(const PointData &p)
{
    return QPointF(rounded(p.x()), rounded(p.y()));
}

PointData divisionPoint(const PointData &a, const PointData &b)
{
    return PointData((a.x() + b.x()) / 2, (a.y() + b.y()) / 2, (a.pressure() + b.pressure()) / 2);
}

// Replays the points the way the pen drew them, piece by piece.
class HandwritingReplay
{
public:
    HandwritingReplay(QPainter *painter, const QColor &color, float penWidth)
        : m_painter(painter)
        , m_pen(color, int(penWidth), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
        , m_penWidth(penWidth)
    { }

    void press(const PointData &p)
    {
        m_accepted = 1;
        m_pressPoint = p;
        m_lastPoint = p;
    }

    void move(const PointData &p)
    {
        if (p.isSamePos(m_lastPoint) || p.distance(m_lastPoint) < minimumStep)
            return;
        ++m_accepted;
        if (m_accepted == 2) {
            m_curveStart = divisionPoint(m_lastPoint, p);
            segment(m_lastPoint, m_curveStart);
            m_curveControl = p;
        } else {
            curveTo(p);
        }
        m_lastPoint = p;
    }

    void release(const PointData &p)
    {
        if (p.isSamePos(m_lastPoint))
            return;
        if (m_accepted > 1) {
            curveTo(p);
            segment(m_curveStart, p);
        } else {
            PointData from = m_pressPoint;
            PointData to = p;
            from.setPressure(float(fullPressure));
            to.setPressure(float(fullPressure));
            segment(from, to);
        }
        m_accepted = 0;
    }

private:
    // Curve piece from the current start to the midpoint towards p; p steers the next piece.
    void curveTo(const PointData &p)
    {
        const PointData curveEnd = divisionPoint(m_lastPoint, p);
        piece(m_curveStart, m_curveControl, curveEnd);
        m_curveStart = curveEnd;
        m_curveControl = p;
    }

    void setWidthFor(double pressure)
    {
        pressure = std::min(pressure, fullPressure);
        m_pen.setWidthF(std::max(thinnestWidth, pressure / fullPressure * m_penWidth));
        m_painter->setPen(m_pen);
    }

    void segment(const PointData &a, const PointData &b)
    {
        setWidthFor((double(a.pressure()) + b.pressure()) / 2);
        m_painter->drawLine(QLine(rounded(a.x()), rounded(a.y()), rounded(b.x()), rounded(b.y())));
    }

    void piece(const PointData &s, const PointData &c, const PointData &e)
    {
        setWidthFor((double(s.pressure()) + c.pressure() + e.pressure()) / 3);
        QPainterPath path;
        path.moveTo(roundedPoint(s));
        path.cubicTo(roundedPoint(s), roundedPoint(c), roundedPoint(e));
        m_painter->drawPath(path);
    }

    QPainter *m_painter;
    QPen m_pen;
    float m_penWidth;
    int m_accepted = 0;
    PointData m_pressPoint;
    PointData m_lastPoint;
    PointData m_curveStart;
    PointData m_curveControl;
};

} // namespace

ShapeHandWriting::ShapeHandWriting(const QString &userId, const QString &id)
    : LogicalShape(userId, id)
{ }

int ShapeHandWriting::shapeType() const
{
    return ShapeTypeHandWriting;
}

bool ShapeHandWriting::takesPoint(const PointData &point) const
{
    if (pointCount() == 0)
        return true;
    const PointData &last = pointList().last();
    return !point.isSamePos(last) && point.distance(last) >= minimumStep;
}

void ShapeHandWriting::drawingMove(PointData &point)
{
    if (takesPoint(point))
        LogicalShape::drawingMove(point);
}

void ShapeHandWriting::drawingEnd(PointData &point)
{
    if (takesPoint(point))
        LogicalShape::drawingEnd(point);
}

void ShapeHandWriting::paint(QPainter *painter)
{
    const QList<PointData> &points = pointList();
    if (points.size() < 2) {
        LogicalShape::paint(painter);
        return;
    }
    HandwritingReplay replay(painter, penColor(), penWidth());
    replay.press(points.first());
    for (int i = 1; i < points.size() - 1; ++i)
        replay.move(points.at(i));
    replay.release(points.last());
    paintBaseLines(painter);
    paintBasePoints(painter);
}
