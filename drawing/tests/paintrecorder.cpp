/*
 * Turns painting into data: a paint engine that draws nothing and instead appends a PaintCall for
 * each primitive it is handed, stamped with the pen in force. A QPainter opened on the device gets
 * this engine, which learns of pen changes through updateState() before the primitives they
 * affect. Tests read the list back through the device. It grows across painters until clear(), in
 * painting order.
 */
#include "paintrecorder.h"

#include <QImage>
#include <QPainterPath>

namespace {

class RecordingEngine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating missing ones, such as transforming
    // points itself. Points are therefore recorded before the painter's transform: under a scale
    // of 2, a line ending at (10, 0) is still recorded as ending at (10, 0).
    RecordingEngine()
        : QPaintEngine(AllFeatures)
    { }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState &state) override
    {
        // Only changed parts of the state are flagged, so the pen has to be remembered between
        // primitives. Brush, transform and clip changes are not recorded.
        if (state.state() & DirtyPen)
            m_pen = state.pen();
    }

    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(PaintCall::Line, QPolygonF(QVector<QPointF> {lines[i].p1(), lines[i].p2()}));
    }
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(PaintCall::Line, QPolygonF(QVector<QPointF> {QPointF(lines[i].p1()), QPointF(lines[i].p2())}));
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon.append(points[i]);
        // Every fill rule counts as Polygon; only the open polyline is told apart.
        record(mode == PolylineMode ? PaintCall::Polyline : PaintCall::Polygon, polygon);
    }
    void drawPolygon(const QPoint *points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon.append(points[i]);
        record(mode == PolylineMode ? PaintCall::Polyline : PaintCall::Polygon, polygon);
    }
    void drawPath(const QPainterPath &path) override
    {
        QPolygonF elements;
        // A curve contributes its control points as elements too, so one moveTo and one cubicTo
        // give 4 points.
        for (int i = 0; i < path.elementCount(); ++i)
            elements.append(QPointF(path.elementAt(i)));
        record(PaintCall::Path, elements);
    }
    void drawPoints(const QPointF *points, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(PaintCall::Point, QPolygonF({points[i]}));
    }
    void drawPoints(const QPoint *points, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(PaintCall::Point, QPolygonF({QPointF(points[i])}));
    }
    // A polygon made from a rectangle has five points, the first corner being repeated at the end;
    // its boundingRect() gives the rectangle back.
    void drawEllipse(const QRectF &rect) override { record(PaintCall::Ellipse, QPolygonF(rect)); }
    void drawEllipse(const QRect &rect) override { record(PaintCall::Ellipse, QPolygonF(QRectF(rect))); }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(PaintCall::Rect, QPolygonF(rects[i]));
    }
    void drawRects(const QRect *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(PaintCall::Rect, QPolygonF(QRectF(rects[i])));
    }
    void drawPixmap(const QRectF &rect, const QPixmap &, const QRectF &) override
    {
        record(PaintCall::Other, QPolygonF(rect));
    }
    void drawImage(const QRectF &rect, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
    {
        record(PaintCall::Image, QPolygonF(rect));
        // record() has just appended this image's call, so last() is that entry.
        calls.last().imageKey = image.cacheKey();
        calls.last().imageSize = image.size();
    }
    void drawTextItem(const QPointF &p, const QTextItem &) override { record(PaintCall::Other, QPolygonF({p})); }

    QVector<PaintCall> calls;

private:
    void record(PaintCall::Kind kind, const QPolygonF &points)
    {
        PaintCall call;
        call.kind = kind;
        call.points = points;
        call.penWidth = m_pen.widthF();
        call.penColor = m_pen.color();
        call.penStyle = m_pen.style();
        calls.append(call);
    }

    QPen m_pen;
};

} // namespace

PaintRecorder::PaintRecorder()
    : m_engine(std::make_unique<RecordingEngine>())
{ }

PaintRecorder::~PaintRecorder() = default;

QPaintEngine *PaintRecorder::paintEngine() const
{
    return m_engine.get();
}

const QVector<PaintCall> &PaintRecorder::calls() const
{
    // The cast holds because the constructor puts a RecordingEngine here and nothing replaces it.
    return static_cast<RecordingEngine *>(m_engine.get())->calls;
}

QVector<PaintCall> PaintRecorder::callsOf(PaintCall::Kind kind) const
{
    QVector<PaintCall> result;
    for (const PaintCall &call : calls()) {
        if (call.kind == kind)
            result.append(call);
    }
    return result;
}

void PaintRecorder::clear()
{
    static_cast<RecordingEngine *>(m_engine.get())->calls.clear();
}

int PaintRecorder::metric(PaintDeviceMetric metric) const
{
    // The sizes agree with each other: 1000 pixels at 96 dpi are 1000 / 96 * 25.4, or about 264
    // mm.
    switch (metric) {
    case PdmWidth:
    case PdmHeight:
        return 1000;
    case PdmWidthMM:
    case PdmHeightMM:
        return 264;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDepth:
        return 32;
    case PdmNumColors:
        return INT_MAX;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // This metric is a fixed-point number, so a ratio of 1 is reported as the scale factor
        // itself.
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}
