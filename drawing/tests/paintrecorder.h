#pragma once

#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPolygonF>
#include <QVector>

#include <memory>

// A paint device that records what is painted on it, with the pen in use, so a
// test can check the exact lines, widths and colours a shape paints.
struct PaintCall
{
    enum Kind { Line, Polyline, Polygon, Path, Point, Ellipse, Rect, Other };
    Kind kind = Other;
    QPolygonF points; // ends of a line, vertices, or the path's element positions
    qreal penWidth = 0;
    QColor penColor;
    Qt::PenStyle penStyle = Qt::SolidLine;
};

inline QPolygonF polygonOf(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

class PaintRecorder : public QPaintDevice
{
public:
    PaintRecorder();
    ~PaintRecorder() override;

    QPaintEngine *paintEngine() const override;
    const QVector<PaintCall> &calls() const;
    QVector<PaintCall> callsOf(PaintCall::Kind kind) const;
    void clear();

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<QPaintEngine> m_engine;
};
