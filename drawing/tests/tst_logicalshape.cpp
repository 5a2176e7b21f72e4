#include "paintrecorder.h"
#include "shapelines.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

namespace {

// Free-hand lines add nothing to the base: they show the base's behaviour.
class Probe : public ShapeLines
{
public:
    Probe()
        : ShapeLines("u1", "s1")
    { }
    using LogicalShape::drawingPen;
};

struct Step
{
    char call; // 's' start, 'm' move, 'e' end
    QPointF at;
};
using Steps = QVector<Step>;

void run(LogicalShape &shape, const Steps &steps)
{
    for (const Step &step : steps) {
        PointData p(step.at);
        if (step.call == 's')
            shape.drawingStart(p);
        else if (step.call == 'm')
            shape.drawingMove(p);
        else
            shape.drawingEnd(p);
    }
}

// The outline as a chain of separate segments through the points.
QPainterPath expectedOutline(const QList<PointData> &points)
{
    QPainterPath path;
    for (int i = 0; i < points.size(); ++i) {
        if (i == 0) {
            path.moveTo(points.at(i).pointF());
        } else {
            path.lineTo(points.at(i).pointF());
            path.moveTo(points.at(i).pointF());
        }
    }
    return path;
}

int countPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestLogicalShape : public QObject
{
    Q_OBJECT
private slots:
    void newShape();
    void capture_data();
    void capture();
    void keyRectangles();
    void outlineFollowsEveryEdit();
    void hitTest_data();
    void hitTest();
    void paintStates_data();
    void paintStates();
    void paintSkipsUnitBandPoints();
    void centerFillArea_data();
    void centerFillArea();
    void geometryHelpers();
    void transformMarksChanged();
    void normalisingMovesTranslation();
};

void TestLogicalShape::newShape()
{
    Probe shape;
    QCOMPARE(shape.status(), VisualShape::Finished);
    QCOMPARE(shape.penWidth(), 2.0f);
    QCOMPARE(shape.penColor(), QColor(Qt::black));
    QCOMPARE(shape.drawingPen().capStyle(), Qt::RoundCap);
    QCOMPARE(shape.drawingPen().joinStyle(), Qt::RoundJoin);
    QCOMPARE(shape.drawingPen().color(), QColor(Qt::black));
    QCOMPARE(shape.pointCount(), 0);
    QVERIFY(shape.shape().isEmpty());
    QVERIFY(shape.flags() & QGraphicsItem::ItemIsSelectable);
    QVERIFY(!shape.acceptHoverEvents());
}

void TestLogicalShape::capture_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("status");
    QTest::addColumn<QRectF>("updatingArea");

    QTest::newRow("start") << Steps {{'s', {10, 10}}} << 1 << 4 << QRectF(7.5, 7.5, 5, 5);
    QTest::newRow("move too close") << Steps {{'s', {10, 10}}, {'m', {10.5, 10.9}}} << 1 << 4 << QRectF(7.5, 7.5, 5, 5);
    QTest::newRow("move 1 away") << Steps {{'s', {10, 10}}, {'m', {11, 10}}} << 2 << 4 << QRectF(7.5, 7.5, 6, 5);
    QTest::newRow("move without start") << Steps {{'m', {15, 20}}} << 1 << 4 << QRectF(14, 19, 2, 2);
    QTest::newRow("end without points") << Steps {{'e', {15, 20}}} << 0 << 1 << QRectF();
    QTest::newRow("end too close") << Steps {{'s', {10, 10}}, {'m', {20, 10}}, {'e', {20.5, 10.5}}} << 2 << 1
                                   << QRectF(7.5, 7.5, 15, 5);
    QTest::newRow("end appended") << Steps {{'s', {10, 10}}, {'m', {20, 10}}, {'e', {20, 30}}} << 3 << 1
                                  << QRectF(17.5, 7.5, 5, 25);
}

void TestLogicalShape::capture()
{
    QFETCH(Steps, steps);
    QFETCH(int, points);
    QFETCH(int, status);
    QFETCH(QRectF, updatingArea);

    Probe shape;
    run(shape, steps);
    QCOMPARE(shape.pointCount(), points);
    QCOMPARE(int(shape.status()), status);
    QCOMPARE(shape.updatingArea(), updatingArea);
    if (points > 0)
        QCOMPARE(shape.textArea(), shape.boundingMiddle());
}

void TestLogicalShape::keyRectangles()
{
    Probe shape;
    shape.appendPoint(0, 0);
    shape.appendPoint(10, 0);
    QCOMPARE(shape.boundingMiddle(), QRectF(0, 0, 10, 0));
    QCOMPARE(shape.boundingRect(), QRectF(-1, -1, 12, 2));

    // A new width shows from the next point edit on.
    shape.setPenWidth(6);
    QCOMPARE(shape.drawingPen().widthF(), 6.0);
    QCOMPARE(shape.boundingRect(), QRectF(-1, -1, 12, 2));
    shape.appendPoint(10, 4);
    QCOMPARE(shape.boundingRect(), QRectF(-3, -3, 16, 10));

    // Clearing empties the outline but keeps the rectangles.
    shape.clearPoints();
    QVERIFY(shape.shape().isEmpty());
    QCOMPARE(shape.boundingRect(), QRectF(-3, -3, 16, 10));
}

void TestLogicalShape::outlineFollowsEveryEdit()
{
    Probe shape;
    PointData start(0, 0);
    shape.drawingStart(start);
    for (int i = 1; i < 50; ++i) {
        PointData p(i * 3.0f, float((i * 7) % 40));
        shape.drawingMove(p);
    }
    const auto check = [&shape](const char *when) {
        QPolygonF points;
        for (const PointData &p : *shape.points())
            points.append(p.pointF());
        QVERIFY2(shape.shape() == expectedOutline(*shape.points()), when);
        QVERIFY2(shape.boundingMiddle() == points.boundingRect(), when);
    };
    check("after capture");
    shape.insertPoint(10, -5, 100);
    check("after insert");
    shape.replacePoint(0, PointData(200, -20));
    check("after replace");
    shape.removeAt(3);
    shape.appendPoint(1, 1);
    check("after remove and append");
    (*shape.points())[5].setPos(-50, -50); // changed behind the shape's back
    shape.appendPoint(PointData(2, 2));
    check("after a direct change and append");
    shape.mapTo(QRectF(10, 10, 5, 5));
    check("after mapTo");
    shape.normalizeMapTo(QRectF(0, 0, 400, 300));
    check("after normalising");
    shape.normalizedToRender(QRectF(0, 0, 800, 600));
    check("after rendering");
}

void TestLogicalShape::hitTest_data()
{
    QTest::addColumn<float>("penWidth");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("hit");
    QTest::newRow("8 away") << 2.0f << QPointF(50, 58) << true;
    QTest::newRow("10 away") << 2.0f << QPointF(50, 60) << false;
    QTest::newRow("beyond the end") << 2.0f << QPointF(108, 50) << true;
    QTest::newRow("wide pen, 14 away") << 30.0f << QPointF(50, 64) << true;
    QTest::newRow("wide pen, 16 away") << 30.0f << QPointF(50, 66) << false;
}

void TestLogicalShape::hitTest()
{
    QFETCH(float, penWidth);
    QFETCH(QPointF, at);
    QFETCH(bool, hit);
    Probe shape;
    shape.setPenWidth(penWidth);
    run(shape, {{'s', {10, 50}}, {'m', {60, 50}}, {'e', {100, 50}}});
    QCOMPARE(shape.contains(at), hit);
}

void TestLogicalShape::paintStates_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("status");
    QTest::addColumn<QColor>("strokeColour");
    QTest::addColumn<bool>("frame");
    const QColor red(200, 0, 0);
    QTest::newRow("finished") << false << 1 << red << false;
    QTest::newRow("under the mouse") << true << 1 << red.lighter(150) << false;
    QTest::newRow("selected region") << false << 3 << red << true;
    QTest::newRow("being moved") << false << 6 << red << true;
}

void TestLogicalShape::paintStates()
{
    QFETCH(bool, hovered);
    QFETCH(int, status);
    QFETCH(QColor, strokeColour);
    QFETCH(bool, frame);

    Probe shape;
    shape.setPenColor(QColor(200, 0, 0));
    shape.setPenWidth(6);
    run(shape, {{'s', {10, 50}}, {'e', {90, 50}}});
    shape.setStatus(VisualShape::ShapeStatus(status));

    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    shape.paint(&painter, &option, nullptr);
    painter.end();

    QCOMPARE(QColor(image.pixel(50, 50)), strokeColour);
    QCOMPARE(countPixels(image, QColor(Qt::green).rgb()) > 0, frame);
}

void TestLogicalShape::paintSkipsUnitBandPoints()
{
    Probe shape;
    shape.appendPoint(10, 10);
    shape.appendPoint(0.5f, 40);
    shape.appendPoint(90, 10);
    PaintRecorder recorder;
    QPainter painter(&recorder);
    shape.paint(&painter, VisualShape::Finished);
    painter.end();
    const QVector<PaintCall> lines = recorder.callsOf(PaintCall::Polyline);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().points, polygonOf({QPointF(10, 10), QPointF(90, 10)}));

    // A single point is a dot at integer coordinates.
    Probe dot;
    dot.appendPoint(7.8f, 3.2f);
    recorder.clear();
    painter.begin(&recorder);
    dot.paint(&painter, VisualShape::Finished);
    painter.end();
    QCOMPARE(recorder.callsOf(PaintCall::Point).first().points.first(), QPointF(7, 3));
}

void TestLogicalShape::centerFillArea_data()
{
    QTest::addColumn<QRectF>("keyArea");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("wide") << QRectF(0, 0, 200, 100) << QSizeF(100, 100) << QRectF(0, 25, 100, 50);
    QTest::newRow("tall") << QRectF(5, 5, 100, 200) << QSizeF(100, 100) << QRectF(25, 0, 50, 100);
    QTest::newRow("flat") << QRectF(0, 0, 30.7, 0) << QSizeF(100, 100) << QRectF(0, 0, 30, 0);
    QTest::newRow("empty box") << QRectF(0, 0, 30.7, 10.2) << QSizeF(100, 0) << QRectF(0, 0, 30, 10);
}

void TestLogicalShape::centerFillArea()
{
    QFETCH(QRectF, keyArea);
    QFETCH(QSizeF, box);
    QFETCH(QRectF, expected);
    Probe shape;
    shape.appendPoint(float(keyArea.left()), float(keyArea.top()));
    shape.appendPoint(float(keyArea.right()), float(keyArea.bottom()));
    QCOMPARE(shape.getCenterFillArea(box), expected);
}

void TestLogicalShape::geometryHelpers()
{
    QCOMPARE(LogicalShape::bounding(nullptr, 2), QRectF(-1, -1, 1, 1));
    QList<PointData> points {PointData(5, 5), PointData(1, 9), PointData(3, 2)};
    QCOMPARE(LogicalShape::bounding(&points, 2), QRectF(0, 1, 6, 9));
    QCOMPARE(LogicalShape::bounding(points[0], points[1], points[2], 0), QRectF(1, 2, 4, 7));
    QCOMPARE(LogicalShape::distance(1, 1, 1, -4), 5.0f);
    QCOMPARE(LogicalShape::distance(QPointF(0, 0), QPointF(3, 4)), 5.0f);
    QVERIFY(LogicalShape::isNearTarget(0, 0, 3, 4, 5));
    QVERIFY(!LogicalShape::isNearTarget(0, 0, 3, 4, 4.9f));

    QRectF r(0, 0, 10, 10);
    LogicalShape::extendTo(r, -5, 20);
    QCOMPARE(r, QRectF(-5, 0, 15, 20));
    LogicalShape::extend(r, 1, 2);
    QCOMPARE(r, QRectF(-6, -2, 17, 24));
}

void TestLogicalShape::transformMarksChanged()
{
    Probe shape;
    shape.appendPoint(1, 1);
    shape.setIsChanged(false);
    shape.setTransform(QTransform::fromTranslate(5, 5));
    QVERIFY(shape.isChanged());
    QCOMPARE(shape.boundingRectTransformed(), shape.boundingRect().translated(5, 5));
}

void TestLogicalShape::normalisingMovesTranslation()
{
    Probe shape;
    shape.appendPoint(500, 350);
    shape.appendPoint(900, 650);
    shape.setTransform(QTransform::fromTranslate(500, 350));

    shape.normalizeMapTo(QRectF(100, 50, 0, 600));
    QCOMPARE(shape.points()->first().pointF(), QPointF(500, 350));
    QCOMPARE(shape.transform(), QTransform::fromTranslate(500, 350));

    shape.normalizeMapTo(QRectF(100, 50, 800, 600));
    QCOMPARE(shape.points()->first().pointF(), QPointF(0.5, 0.5));
    QCOMPARE(shape.transform(), QTransform::fromTranslate(0.5, 0.5));
    QCOMPARE(shape.boundingMiddle(), QRectF(0.5, 0.5, 0.5, 0.5));

    shape.normalizedToRender(QRectF(0, 0, 400, 300));
    QCOMPARE(shape.points()->last().pointF(), QPointF(400, 300));
    QCOMPARE(shape.transform(), QTransform::fromTranslate(200, 150));
    QCOMPARE(shape.boundingMiddle(), QRectF(200, 150, 200, 150));
}

QTEST_MAIN(TestLogicalShape)
#include "tst_logicalshape.moc"
