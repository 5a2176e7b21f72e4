#include "paintrecorder.h"
#include "shapeaxis.h"
#include "shapecircle.h"
#include "shapeellipse.h"
#include "shapefactory.h"
#include "shapeparallelogram.h"
#include "shaperegionselector.h"
#include "shapetext.h"
#include "shapetriangle.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <memory>

using Points = QVector<QPointF>;
Q_DECLARE_METATYPE(Points)

namespace {

std::unique_ptr<LogicalShape> newShape(int type)
{
    return std::unique_ptr<LogicalShape>(ShapeFactory::getInstance().newShape("u1", "s1", DrawingPenStatus(type)));
}

// Press, drag and release the way the scene does.
void drag(LogicalShape &shape, QPointF from, QPointF to, const Points &via = {})
{
    PointData p(from);
    shape.drawingStart(p);
    for (const QPointF &at : via) {
        p = PointData(at);
        shape.drawingMove(p);
    }
    p = PointData(to);
    shape.drawingMove(p);
    shape.drawingEnd(p);
}

QVector<PaintCall> paintCalls(LogicalShape &shape)
{
    PaintRecorder recorder;
    QPainter painter(&recorder);
    shape.paint(&painter, shape.status());
    painter.end();
    return recorder.calls();
}

int countOf(const QVector<PaintCall> &calls, PaintCall::Kind kind)
{
    return int(std::count_if(calls.begin(), calls.end(), [kind](const PaintCall &c) { return c.kind == kind; }));
}

} // namespace

class TestTwoPoints : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void ellipseAndCircle();
    void anchoredShapesFollowTheDrag_data();
    void anchoredShapesFollowTheDrag();
    void shortPointLists();
    void releasePointBecomesTheCorner();
    void dottedLinePaintsDashDot();
    void axes_data();
    void axes();
    void regionSelector();
    void textBoxGeometry();
    void textBoxFitsItsText();
    void textColourAndSize();
    void emptiedShapesStayQuiet_data();
    void emptiedShapesStayQuiet();
};

void TestTwoPoints::geometry_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<float>("penWidth");
    QTest::addColumn<QRectF>("middle");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<Points>("hits");
    QTest::addColumn<Points>("misses");

    const qreal root3 = std::sqrt(3.0);
    QTest::newRow("rectangle") << 304 << QPointF(10, 10) << QPointF(110, 60) << 4.0f << QRectF(10, 10, 100, 50)
                               << QRectF(8, 8, 104, 54) << Points {{10, 35}, {60, 59}} << Points {{60, 35}, {5, 35}};
    QTest::newRow("square") << 305 << QPointF(10, 10) << QPointF(110, 60) << 4.0f << QRectF(10, 10, 50, 50)
                            << QRectF(8, 8, 54, 54) << Points {{60, 30}} << Points {{35, 35}, {100, 30}};
    QTest::newRow("square dragged back") << 305 << QPointF(110, 60) << QPointF(10, 10) << 4.0f << QRectF(60, 10, 50, 50)
                                         << QRectF(58, 8, 54, 54) << Points {{60, 30}} << Points {{85, 35}};
    QTest::newRow("image") << 352 << QPointF(10, 10) << QPointF(110, 60) << 1.0f << QRectF(10, 10, 100, 50)
                           << QRectF(10, 10, 100, 50) << Points {{10.5, 35}} << Points {{60, 35}};
    QTest::newRow("ellipse") << 320 << QPointF(0, 0) << QPointF(100, 50) << 2.0f << QRectF(0, 0, 100, 50)
                             << QRectF(-1, -1, 102, 52) << Points {{100, 25}, {50, 0.5}} << Points {{50, 25}, {0, 0}};
    QTest::newRow("circle") << 321 << QPointF(0, 0) << QPointF(100, 50) << 2.0f << QRectF(0, 0, 50, 50)
                            << QRectF(-1, -1, 52, 52) << Points {{50, 25}, {25, 0}} << Points {{25, 25}, {100, 25}};
    QTest::newRow("triangle") << 336 << QPointF(0, 0) << QPointF(100, 80) << 2.0f << QRectF(0, 0, 100, 80)
                              << QRectF(-1, -1, 102, 82) << Points {{50, 80}, {50, 0}} << Points {{50, 50}, {5, 5}};
    QTest::newRow("equilateral triangle")
        << 337 << QPointF(0, 0) << QPointF(100, 100) << 2.0f << QRectF(0, 0, 100, 50 * root3)
        << QRectF(-1, -1, 102, 50 * root3 + 2) << Points {{50, 50 * root3}} << Points {{50, 50}};
    QTest::newRow("rhombus") << 307 << QPointF(0, 0) << QPointF(100, 80) << 2.0f << QRectF(0, 0, 100, 80)
                             << QRectF(-1, -1, 102, 82) << Points {{0, 40}, {50, 0}} << Points {{50, 40}, {5, 5}};
    QTest::newRow("regular hexagon") << 308 << QPointF(0, 0) << QPointF(100, 20) << 2.0f << QRectF(0, 0, 40 / root3, 20)
                                     << QRectF(-1, -1, 40 / root3 + 2, 22) << Points {{0, 10}}
                                     << Points {{11.5, 10}, {50, 10}};
    QTest::newRow("parallelogram") << 309 << QPointF(0, 0) << QPointF(100, 30) << 2.0f << QRectF(0, 0, 100, 30)
                                   << QRectF(-1, -1, 102, 32) << Points {{40, 0}, {60, 30}, {91, 15}}
                                   << Points {{50, 15}, {95, 2}};
    QTest::newRow("line") << 273 << QPointF(0, 0) << QPointF(100, 0) << 2.0f << QRectF(0, 0, 100, 0)
                          << QRectF(-1, -1, 102, 2) << Points {{50, 8}, {108, 0}} << Points {{50, 12}};
}

void TestTwoPoints::geometry()
{
    QFETCH(int, type);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(float, penWidth);
    QFETCH(QRectF, middle);
    QFETCH(QRectF, bounds);
    QFETCH(Points, hits);
    QFETCH(Points, misses);

    auto shape = newShape(type);
    shape->setPenWidth(penWidth);
    drag(*shape, from, to, {(from + to) / 3});
    QCOMPARE(shape->pointCount(), 2);
    QCOMPARE(shape->status(), VisualShape::Finished);
    QCOMPARE(shape->boundingMiddle(), middle);
    QCOMPARE(shape->boundingRect(), bounds);
    for (const QPointF &at : hits)
        QVERIFY2(shape->contains(at), qPrintable(QString("(%1, %2) misses").arg(at.x()).arg(at.y())));
    for (const QPointF &at : misses)
        QVERIFY2(!shape->contains(at), qPrintable(QString("(%1, %2) hits").arg(at.x()).arg(at.y())));
    // Painting stays inside the bounds the scene repaints.
    for (const PaintCall &call : paintCalls(*shape)) {
        for (const QPointF &at : call.points)
            QVERIFY(bounds.adjusted(-0.01, -0.01, 0.01, 0.01).contains(at));
    }
}

void TestTwoPoints::ellipseAndCircle()
{
    ShapeEllipse ellipse("u1", "s1");
    drag(ellipse, {0, 0}, {100, 50});
    QCOMPARE(ellipse.center(), QPointF(50, 25));
    QCOMPARE(ellipse.radiusX(), 50.0f);
    QCOMPARE(ellipse.radiusY(), 25.0f);
    // Only the ring is its shape.
    QVERIFY(ellipse.shape().contains(QPointF(99.5, 25)));
    QVERIFY(!ellipse.shape().contains(QPointF(50, 25)));

    ShapeCircle circle("u1", "s1");
    drag(circle, {0, 0}, {100, 50});
    QCOMPARE(circle.center(), QPointF(25, 25));
    QCOMPARE(circle.radiusX(), 25.0f);
    QCOMPARE(circle.radiusY(), 25.0f);
}

void TestTwoPoints::anchoredShapesFollowTheDrag_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("middle");
    QTest::newRow("square up-left") << 305 << QPointF(40, 70) << QRectF(70, 70, 30, 30);
    QTest::newRow("circle up-right") << 321 << QPointF(160, 80) << QRectF(100, 80, 20, 20);
    QTest::newRow("equilateral triangle down-left")
        << 337 << QPointF(0, 200) << QRectF(0, 100, 100, 50 * std::sqrt(3.0));
    QTest::newRow("hexagon up-right") << 308 << QPointF(300, 60) << QRectF(100, 60, 80 / std::sqrt(3.0), 40);
    QTest::newRow("square straight down keeps the drag") << 305 << QPointF(100, 160) << QRectF(100, 100, 0, 60);
}

void TestTwoPoints::anchoredShapesFollowTheDrag()
{
    QFETCH(int, type);
    QFETCH(QPointF, to);
    QFETCH(QRectF, middle);
    auto shape = newShape(type);
    drag(*shape, {100, 100}, to);
    QCOMPARE(shape->boundingMiddle(), middle);
}

void TestTwoPoints::shortPointLists()
{
    for (int type : {304, 305}) {
        auto shape = newShape(type);
        shape->setPenWidth(4);
        shape->clearPoints();
        QCOMPARE(shape->boundingMiddle(), QRectF(-4, -4, 1, 1));
        shape->appendPoint(7, 9);
        QCOMPARE(shape->boundingMiddle(), QRectF(7, 9, 1, 1));
    }
    ShapeTriangle triangle("u1", "s1");
    triangle.appendPoint(7, 9);
    QCOMPARE(triangle.vertices(), QPolygonF(3));
    ShapeEllipse ellipse("u1", "s1");
    ellipse.clearPoints();
    QCOMPARE(ellipse.center(), QPointF(-1, -1));
    QCOMPARE(ellipse.radiusX(), 1.0f);
}

void TestTwoPoints::releasePointBecomesTheCorner()
{
    auto rectangle = newShape(304);
    PointData p(10, 10);
    rectangle->drawingStart(p);
    p = PointData(50, 50);
    rectangle->drawingMove(p);
    QCOMPARE(rectangle->updatingArea(), QRectF(7.5, 7.5, 45, 45));
    p = PointData(80, 30);
    rectangle->drawingEnd(p);
    QCOMPARE(rectangle->pointCount(), 3);
    QCOMPARE(rectangle->boundingMiddle(), QRectF(10, 10, 70, 20));
}

void TestTwoPoints::dottedLinePaintsDashDot()
{
    auto line = newShape(274);
    drag(*line, {10, 10}, {90, 40}, {{50, 70}});
    const QVector<PaintCall> calls = paintCalls(*line);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().penStyle, Qt::DashDotLine);
    QCOMPARE(calls.first().points, polygonOf({{10, 10}, {90, 40}}));
}

void TestTwoPoints::axes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("ticks");
    QTest::newRow("axis too narrow") << 310 << QPointF(117, 200) << false << 0;
    QTest::newRow("axis 120 square") << 310 << QPointF(220, 220) << true << 4;
    QTest::newRow("axis dragged up-left") << 310 << QPointF(-20, -20) << true << 4;
    QTest::newRow("full axis 200 square") << 311 << QPointF(300, 300) << true << 8;
    QTest::newRow("full axis 80 square") << 311 << QPointF(180, 180) << true << 0;
}

void TestTwoPoints::axes()
{
    QFETCH(int, type);
    QFETCH(QPointF, to);
    QFETCH(bool, valid);
    QFETCH(int, ticks);
    auto axes = newShape(type);
    drag(*axes, {100, 100}, to);
    QCOMPARE(axes->isValid(), valid);
    const QVector<PaintCall> calls = paintCalls(*axes);
    if (!valid) {
        QCOMPARE(countOf(calls, PaintCall::Line), 0);
        QCOMPARE(countOf(calls, PaintCall::Polygon), 0);
        return;
    }
    QCOMPARE(countOf(calls, PaintCall::Polygon), 2); // arrow heads
    QCOMPARE(countOf(calls, PaintCall::Line), 2 + ticks);
    // The arrow heads point the way the pointer went.
    const QPointF tip = calls[2].points.first();
    QCOMPARE(tip.x() > 100, to.x() > 100);
}

void TestTwoPoints::regionSelector()
{
    ShapeRegionSelector selector("u1", "s1");
    QCOMPARE(selector.penColor(), QColor(Qt::gray));
    selector.setPenColor(Qt::red);
    selector.setPenWidth(9);
    selector.setStatus(VisualShape::Finished);
    QCOMPARE(selector.penColor(), QColor(Qt::gray));
    QCOMPARE(selector.penWidth(), 2.0f);

    PointData p(10, 10);
    selector.drawingStart(p);
    QCOMPARE(selector.status(), VisualShape::Drawing);
    p = PointData(110, 60);
    selector.drawingMove(p);
    selector.drawingEnd(p);
    QCOMPARE(selector.status(), VisualShape::SelectedRegion);
    QCOMPARE(selector.boundingRect(), QRectF(6, 6, 108, 58));
    QCOMPARE(selector.handleRect(), QRectF(107, 57, 6, 6));
    QVERIFY(selector.isInControlPoint({110, 60}));
    QVERIFY(!selector.isInControlPoint({100, 50}));
    QVERIFY(selector.shape().contains(QPointF(50, 30)));

    const QVector<PaintCall> calls = paintCalls(selector);
    QCOMPARE(calls.size(), 1); // no bounding frame, selected or not
    QCOMPARE(calls.first().penStyle, Qt::DashLine);

    selector.controlStart({110, 60});
    QCOMPARE(selector.status(), VisualShape::HandleHeld);
    selector.controlEnd({120, 70});
    QCOMPARE(selector.status(), VisualShape::SelectedRegion);
    selector.translateStart({50, 30});
    selector.translateMove({60, 30});
    QCOMPARE(selector.status(), VisualShape::Moving);
    selector.translateEnd({60, 30});
    QCOMPARE(selector.status(), VisualShape::Finished);
}

void TestTwoPoints::textBoxGeometry()
{
    ShapeText text("u1", "s1");
    text.setPenWidth(3);
    text.clearPoints();
    QCOMPARE(text.boundingRect(), QRectF(-3, -3, 1, 1));
    text.appendPoint(20, 30);
    QCOMPARE(text.boundingRect(), QRectF(20, 30, 1, 1));

    PointData p(10, 10);
    text.drawingStart(p);
    p = PointData(210, 60);
    text.drawingMove(p);
    QCOMPARE(text.boundingRect(), QRectF(10, 10, 200, 50));
    QCOMPARE(text.textArea(), QRectF(13, 13, 192, 47));
    QVERIFY(text.contains({100, 40}));
    QVERIFY(!text.contains({11, 40}));

    // While the empty box is dragged only its dashed frame shows.
    const QVector<PaintCall> calls = paintCalls(text);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().kind, PaintCall::Rect);
    QCOMPARE(calls.first().penStyle, Qt::DashLine);
    text.drawingEnd(p);
    QCOMPARE(text.status(), VisualShape::Finished);
}

void TestTwoPoints::textBoxFitsItsText()
{
    ShapeText text("u1", "s1");
    text.setPenWidth(2);
    text.setTextSize(20);
    PointData p(10, 10);
    text.drawingStart(p);
    p = PointData(110, 40);
    text.drawingMove(p);
    text.drawingEnd(p);

    QImage canvas(400, 400, QImage::Format_ARGB32);
    // Painting draws the box as it is and changes nothing.
    const auto paintChangesNothing = [&] {
        const QPointF last = text.points()->last().pointF();
        const QRectF extent = text.boundingRect();
        QPainter painter(&canvas);
        text.paint(&painter);
        return text.points()->last().pointF() == last && text.boundingRect() == extent;
    };
    const auto measured = [&](const QString &s) {
        QPainter painter(&canvas);
        painter.setFont(text.textFont());
        return painter.boundingRect(text.textArea(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, s);
    };

    // Wrapping to a second line grows the box by the overflow, 5 and the pen width.
    text.setText("WWWWWWWWWWWWWWWWWWWWWWWWW");
    const QRectF area = text.textArea();
    const QRectF wrapped = measured(text.text());
    QVERIFY(wrapped.height() > area.height() + 3);
    QVERIFY(paintChangesNothing());
    text.fitToText();
    QCOMPARE(text.points()->last().y(), float(40 + wrapped.height() - area.height() + 5 + 2));
    const float grown = text.points()->last().y();
    QVERIFY(text.boundingRect().contains(measured(text.text())));
    QVERIFY(paintChangesNothing());
    text.fitToText();
    QCOMPARE(text.points()->last().y(), grown);

    // Back to one short line: one line height plus twice the pen width.
    text.setText("W");
    text.fitToText();
    QCOMPARE(text.points()->last().y(), 10.0f + 20 + 4);
}

void TestTwoPoints::textColourAndSize()
{
    ShapeText text("u1", "s1");
    text.setPenColor(QColor(10, 20, 30, 0));
    QCOMPARE(text.penColor(), QColor(10, 20, 30));

    text.setFontPixelRatio(0.025);
    text.appendPoint(0.1f, 0.1f);
    text.appendPoint(0.2f, 0.2f);
    text.normalizedToRender(QRectF(0, 0, 1000, 800));
    QCOMPARE(text.textSize(), 25);
    // Fitted to one line of the new size: 25 pixels and twice the pen width 2.
    QCOMPARE(text.boundingRect(), QRectF(100, 80, 100, 29));
}

void TestTwoPoints::emptiedShapesStayQuiet_data()
{
    QTest::addColumn<int>("type");
    for (int type : {273, 274, 304, 305, 306, 307, 308, 309, 310, 311, 320, 321, 336, 337, 352, 1})
        QTest::addRow("%d", type) << type;
}

// A shape whose points were taken away behind its back answers and paints without them.
void TestTwoPoints::emptiedShapesStayQuiet()
{
    QFETCH(int, type);
    auto shape = newShape(type);
    drag(*shape, {10, 10}, {200, 150});
    shape->removeAt(1);
    shape->removeAt(0);
    QCOMPARE(shape->pointCount(), 0);
    shape->contains({50, 50});
    shape->shape();
    QImage canvas(50, 50, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    shape->paint(&painter, VisualShape::Finished);
    shape->paintAssistantShapes(&painter);
}

QTEST_MAIN(TestTwoPoints)
#include "tst_twopoints.moc"
