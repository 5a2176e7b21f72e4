#pragma once

#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPolygonF>
#include <QSize>
#include <QVector>

#include <memory>

// A paint device that records what is painted on it, with the pen in use, so a
// test can check the exact lines, widths and colours a shape paints.
struct PaintCall
{
    enum Kind { Line, Polyline, Polygon, Path, Point, Ellipse, Rect, Image, Other };
    Kind kind = Other;
    QPolygonF points; // ends of a line, vertices, the path's element positions, or an image's target rectangle
    qreal penWidth = 0;
    QColor penColor;
    Qt::PenStyle penStyle = Qt::SolidLine;
    // An image's: what a GL paint engine keeps its texture by, and its size.
    qint64 imageKey = 0;
    QSize imageSize;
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
