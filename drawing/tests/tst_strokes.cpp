/*
 * Tests the stroke shapes by feeding them points and checking what they store, draw, report as
 * outline and hit. Points go in either through drawingStart, drawingMove and drawingEnd, where a
 * shape may reject a point or finish the stroke, or through appendPoint, which the tests use to
 * load points as they are. Painting is checked through a PaintRecorder that lists the paint calls,
 * or through real pixels in a QImage. Checks shared by several classes take a ShapeMaker from
 * their data rows, so each row builds a fresh shape.
 */
#include "paintrecorder.h"
#include "shapebezier.h"
#include "shapehandwriting.h"
#include "shapehighlighter.h"
#include "shapelines.h"
#include "shapepolyline.h"
#include "shapepressurelines.h"
#include "shapepressurelinesbezier.h"

#include <nyDraw/shapetype.h>

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using ShapeMaker = std::function<LogicalShape *()>;

// Each call of the returned function allocates a new shape that the caller owns; the tests put it
// into a unique_ptr at once. The user id comes first and the shape id second.
template<typename T> ShapeMaker maker()
{
    return [] {
        return new T("u1", "s1");
    };
}

QVector<PaintCall> paintCalls(LogicalShape &shape)
{
    PaintRecorder recorder;
    QPainter painter(&recorder);
    shape.paint(&painter);
    // Ends painting before the calls are read, so the recorder is no longer in use by a painter.
    painter.end();
    return recorder.calls();
}

void start(LogicalShape &shape, float x, float y, float pressure = 1)
{
    PointData p(x, y, pressure);
    shape.drawingStart(p);
}

void move(LogicalShape &shape, float x, float y, float pressure = 1)
{
    PointData p(x, y, pressure);
    shape.drawingMove(p);
}

void end(LogicalShape &shape, float x, float y, float pressure = 1)
{
    PointData p(x, y, pressure);
    shape.drawingEnd(p);
}

// A stroke that bends, speeds up and slows down, as a hand draws.
QList<PointData> sampleStroke(int count)
{
    QList<PointData> points;
    for (int i = 0; i < count; ++i) {
        const float t = float(i);
        // The factor 2 + i % 5 makes x jump back at every fifth point: i = 4 gives 124 and i = 5
        // gives 110. Pressure climbs from 0.3 to 0.75 over ten points and starts over. The result
        // depends on count alone, so runs are repeatable.
        points.append(PointData(100 + t * (2 + i % 5), 200 + 40 * std::sin(t / 4), 0.3f + 0.05f * float(i % 10)));
    }
    return points;
}

} // namespace

// Lets a ShapeMaker be stored in a QVariant, which QTest needs for a data column of this type.
Q_DECLARE_METATYPE(ShapeMaker)

class TestStrokes : public QObject
{
    Q_OBJECT
private slots:
    void typeIds_data();
    void typeIds();
    void highlighterWidthAndColour();
    void pressureSegments();
    void pressureSetsOpaqueColour();
    void handwritingIntake();
    void handwritingTwoPointsAtFullWidth();
    void handwritingReplay();
    void hitTestPerStroke_data();
    void hitTestPerStroke();
    void bezierSamplesPerPiece_data();
    void bezierSamplesPerPiece();
    void bezierThirdPointRebuildsFirstPiece();
    void bezierIgnoresTinyMoves();
    void bezierEnd_data();
    void bezierEnd();
    void pressureCurveTakesNoPointAfterEnd();
    void curveRebuiltFromStoredPoints_data();
    void curveRebuiltFromStoredPoints();
    void curveMovesWithNormalisation_data();
    void curveMovesWithNormalisation();
    void outlineFollowsThePoints_data();
    void outlineFollowsThePoints();
    void partialRepaintPaintsTheSamePixels_data();
    void partialRepaintPaintsTheSamePixels();
};

void TestStrokes::typeIds_data()
{
    QTest::addColumn<ShapeMaker>("make");
    QTest::addColumn<int>("type");
    QTest::newRow("lines") << maker<ShapeLines>() << int(ShapeTypeLines);
    QTest::newRow("polyline") << maker<ShapePolyline>() << int(ShapeTypePolyline);
    QTest::newRow("highlighter") << maker<ShapeHighLighter>() << int(ShapeTypeHighLighter);
    QTest::newRow("pressure") << maker<ShapePressureLines>() << int(ShapeTypePressureLines);
    QTest::newRow("handwriting") << maker<ShapeHandWriting>() << int(ShapeTypeHandWriting);
    QTest::newRow("bezier") << maker<ShapeBezier>() << int(ShapeTypeBezier);
    QTest::newRow("pressure bezier") << maker<ShapePressureLinesBezier>() << int(ShapeTypePressureLinesBezier);
}

void TestStrokes::typeIds()
{
    QFETCH(ShapeMaker, make);
    QFETCH(int, type);
    std::unique_ptr<LogicalShape> shape(make());
    QCOMPARE(shape->shapeType(), type);
    QCOMPARE(shape->id(), QString("s1"));
    QCOMPARE(shape->userId(), QString("u1"));
}

void TestStrokes::highlighterWidthAndColour()
{
    ShapeHighLighter marker("u1", "s1");
    QCOMPARE(marker.penWidth(), 10.0f);
    QColor expected("#4A90E2");
    expected.setAlpha(120);
    QCOMPARE(marker.penColor(), expected);

    // The width can only grow: 4 is ignored while the width is 10, 12 is taken, and a later 4
    // leaves it at 12.
    marker.setPenWidth(4);
    QCOMPARE(marker.penWidth(), 10.0f);
    marker.setPenWidth(12);
    QCOMPARE(marker.penWidth(), 12.0f);
    marker.setPenWidth(4);
    QCOMPARE(marker.penWidth(), 12.0f);

    // The colour is replaced but the alpha stays at 120, even though plain red is opaque.
    marker.setPenColor(Qt::red);
    QCOMPARE(marker.penColor(), QColor(255, 0, 0, 120));
}

void TestStrokes::pressureSegments()
{
    ShapePressureLines stroke("u1", "s1");
    stroke.setPenWidth(3);
    // Five points make four possible segments. Each drawn one takes its width from the pressure of
    // the point it ends at, times the pen width of 3: 0.2 gives 0.6 and is raised to 1, 0.5 gives
    // 1.5, and 1 gives 3.
    const QList<PointData> points {PointData(10, 10, 1), PointData(20, 10, 0.2f), PointData(30, 10, 0.5f),
                                   PointData(1.5f, 20, 1), PointData(40, 20, 1)};
    for (const PointData &p : points)
        stroke.appendPoint(p);

    const QVector<PaintCall> lines = paintCalls(stroke);
    QCOMPARE(lines.size(), 3); // the segment leaving x = 1.5 is skipped
    QCOMPARE(lines[0].points, polygonOf({QPointF(10, 10), QPointF(20, 10)}));
    QCOMPARE(lines[0].penWidth, 1.0); // 0.2 x 3 is below the minimum
    QCOMPARE(lines[1].penWidth, 1.5);
    // Coordinates lose their fraction when painted, so x = 1.5 shows up as 1. Rounding would have
    // given 2.
    QCOMPARE(lines[2].points, polygonOf({QPointF(30, 10), QPointF(1, 20)}));
    QCOMPARE(lines[2].penWidth, 3.0);
}

void TestStrokes::pressureSetsOpaqueColour()
{
    ShapePressureLines stroke("u1", "s1");
    stroke.setPenColor(QColor(10, 20, 30, 40));
    // The alpha of 40 is dropped: the expected colour is built without one and is fully opaque.
    QCOMPARE(stroke.penColor(), QColor(10, 20, 30));
}

void TestStrokes::handwritingIntake()
{
    ShapeHandWriting stroke("u1", "s1");
    start(stroke, 10, 10);
    // A move 2 away from the last stored point is dropped, while the next one, 3 away, is stored.
    move(stroke, 12, 10);
    QCOMPARE(stroke.pointCount(), 1);
    move(stroke, 13, 10);
    QCOMPARE(stroke.pointCount(), 2);
    // This end lies 1.5 from the stored point at 13. It is refused as a whole: no point is added
    // and the stroke stays in Drawing, until an end far enough away finishes it.
    end(stroke, 14.5f, 10);
    QCOMPARE(stroke.pointCount(), 2);
    QCOMPARE(stroke.status(), VisualShape::Drawing);
    end(stroke, 20, 10);
    QCOMPARE(stroke.pointCount(), 3);
    QCOMPARE(stroke.status(), VisualShape::Finished);
}

// With just two points the pressure of 0.2 is ignored and the line gets the whole pen width of 6.
// The y of 10.4 is painted as 10.
void TestStrokes::handwritingTwoPointsAtFullWidth()
{
    ShapeHandWriting stroke("u1", "s1");
    stroke.setPenWidth(6);
    stroke.appendPoint(PointData(10, 10, 0.2f));
    stroke.appendPoint(PointData(40, 10.4f, 0.2f));
    const QVector<PaintCall> calls = paintCalls(stroke);
    QCOMPARE(calls.first().kind, PaintCall::Line);
    QCOMPARE(calls.first().points, polygonOf({QPointF(10, 10), QPointF(40, 10)}));
    QCOMPARE(calls.first().penWidth, 6.0);
    QCOMPARE(calls.first().penColor, QColor(Qt::black));
}

void TestStrokes::handwritingReplay()
{
    ShapeHandWriting stroke("u1", "s1");
    stroke.setPenWidth(4);
    // Point 2 is too close to point 1 and is skipped by the replay.
    const QList<PointData> points {PointData(10, 10, 0.5f), PointData(20, 10, 0.5f), PointData(21, 11, 1),
                                   PointData(30, 20, 1), PointData(40, 20, 0.5f)};
    for (const PointData &p : points)
        stroke.appendPoint(p);

    QVector<PaintCall> pen;
    // Keeps only the calls in the pen's colour, black by default, since painting may also make
    // calls in other colours.
    for (const PaintCall &call : paintCalls(stroke)) {
        if (call.penColor == QColor(Qt::black))
            pen.append(call);
    }
    // Four points remain after the skip, giving a line, two curved pieces and a line. Had point 2
    // counted, there would be a fifth call.
    QCOMPARE(pen.size(), 4);
    // Straight to the first midpoint, then pieces between midpoints, then straight to the end.
    QCOMPARE(pen[0].kind, PaintCall::Line);
    // The line ends halfway between (10, 10) and (20, 10). The next midpoints are (25, 15),
    // between (20, 10) and (30, 20), and (35, 20), between (30, 20) and (40, 20). Neighbouring
    // pieces share them, so the stroke has no gaps.
    QCOMPARE(pen[0].points, polygonOf({QPointF(10, 10), QPointF(15, 10)}));
    QCOMPARE(pen[0].penWidth, 2.0);
    QCOMPARE(pen[1].kind, PaintCall::Path);
    QCOMPARE(pen[1].points.first(), QPointF(15, 10));
    QCOMPARE(pen[1].points.last(), QPointF(25, 15));
    QCOMPARE(pen[2].kind, PaintCall::Path);
    QCOMPARE(pen[2].points.last(), QPointF(35, 20));
    QCOMPARE(pen[3].points, polygonOf({QPointF(35, 20), QPointF(40, 20)}));
    // The width is the mean of both pressures times the pen width: (0.75 + 0.5) / 2 = 0.625, and
    // 0.625 x 4 = 2.5.
    QCOMPARE(pen[3].penWidth, 2.5); // pressures 0.75 (the midpoint) and 0.5
}

void TestStrokes::hitTestPerStroke_data()
{
    QTest::addColumn<ShapeMaker>("make");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("hit");
    const QList<QPair<const char *, ShapeMaker>> kinds {
        {"lines", maker<ShapeLines>()},
        {"highlighter", maker<ShapeHighLighter>()},
        {"pressure", maker<ShapePressureLines>()},
        {"handwriting", maker<ShapeHandWriting>()},
        {"bezier", maker<ShapeBezier>()},
        {"pressure bezier", maker<ShapePressureLinesBezier>()},
    };
    // The stroke runs level at y = 50, so the three points are 2, 8 and 12 away from it. The reach
    // must lie between 8 and 12 for every kind listed, including the highlighter with its wider
    // default pen.
    for (const auto &kind : kinds) {
        QTest::addRow("%s, on the stroke", kind.first) << kind.second << QPointF(60, 52) << true;
        QTest::addRow("%s, 8 away", kind.first) << kind.second << QPointF(60, 58) << true;
        QTest::addRow("%s, 12 away", kind.first) << kind.second << QPointF(60, 62) << false;
    }
}

void TestStrokes::hitTestPerStroke()
{
    QFETCH(ShapeMaker, make);
    QFETCH(QPointF, at);
    QFETCH(bool, hit);
    std::unique_ptr<LogicalShape> shape(make());
    start(*shape, 10, 50);
    // Steps of 10 are well above the distances at which handwriting and curves drop a point, so
    // the same input suits all kinds.
    for (int x = 20; x <= 100; x += 10)
        move(*shape, float(x), 50);
    end(*shape, 110, 50);
    QCOMPARE(shape->contains(at), hit);
}

// The number of samples follows the length of the piece within bounds: 60 and 600 both give 10,
// and a piece only 2 long still gets one, so no piece is left without a sample.
void TestStrokes::bezierSamplesPerPiece_data()
{
    QTest::addColumn<float>("length");
    QTest::addColumn<int>("samples");
    QTest::newRow("60 long") << 60.0f << 10;
    QTest::newRow("6 long") << 6.0f << 2;
    QTest::newRow("2 long") << 2.0f << 1;
    QTest::newRow("very long") << 600.0f << 10;
}

void TestStrokes::bezierSamplesPerPiece()
{
    QFETCH(float, length);
    QFETCH(int, samples);
    ShapeBezier curve("u1", "s1");
    start(curve, 10, 10);
    move(curve, 10 + length, 10);
    QCOMPARE(curve.pointCount(), 2);
    QCOMPARE(curve.curvePoints().size(), 1 + samples); // the piece's start and its samples
    QCOMPARE(curve.curvePoints().first(), QPointF(10, 10));
    // While drawing, the piece's end is shown as well.
    QCOMPARE(curve.displayPoints().size(), curve.curvePoints().size() + 1);
    QCOMPARE(curve.displayPoints().last(), QPointF(10 + length, 10));
    QCOMPARE(curve.status(), VisualShape::Drawing);
}

// Two curves share their first two points and differ only in the third, one bending up and the
// other down. If their first pieces differ afterwards, the third point's direction must have
// shaped them.
void TestStrokes::bezierThirdPointRebuildsFirstPiece()
{
    ShapeBezier up("u1", "s1");
    ShapeBezier down("u1", "s2");
    for (ShapeBezier *curve : {&up, &down}) {
        start(*curve, 10, 10);
        move(*curve, 70, 10);
    }
    // A copy is needed, because the next move rebuilds the samples this is compared with.
    const QPolygonF provisional = up.curvePoints();
    move(up, 130, -50);
    move(down, 130, 70);
    // The first piece is built again, now with its tangent at the second point set by the third.
    QCOMPARE(up.curvePoints().size(), provisional.size());
    QCOMPARE(up.curvePoints().first(), QPointF(10, 10));
    QVERIFY(up.curvePoints() != provisional);
    QVERIFY(up.curvePoints() != down.curvePoints());
    // With three pen points the visible curve reaches only the second, (70, 10); the newest one,
    // (130, -50), is not shown yet.
    QCOMPARE(up.displayPoints().last(), QPointF(70, 10));
}

void TestStrokes::bezierIgnoresTinyMoves()
{
    ShapeBezier curve("u1", "s1");
    start(curve, 10, 10);
    move(curve, 40, 10);
    const QPolygonF before = curve.displayPoints();
    // The move is 0.9 off on each axis but about 1.27 away in a straight line, and it is still
    // ignored. A plain distance limit of 1 would have let it in.
    move(curve, 40.9f, 10.9f);
    QCOMPARE(curve.pointCount(), 2);
    QCOMPARE(curve.displayPoints(), before);
}

void TestStrokes::bezierEnd_data()
{
    QTest::addColumn<QPointF>("endAt");
    QTest::addColumn<int>("points");
    // Three points are stored before the end. An end on the last one, or within 1 of it, adds
    // itself and makes 4; one further away is stored twice and makes 5.
    QTest::newRow("on the last pen point") << QPointF(70, 40) << 4;
    // Taken as a move there first, so the end repeats it as after a move.
    QTest::newRow("beyond it") << QPointF(100, 40) << 5;
    QTest::newRow("within 1 of it") << QPointF(70.5, 40.5) << 4;
}

void TestStrokes::bezierEnd()
{
    QFETCH(QPointF, endAt);
    QFETCH(int, points);
    ShapeBezier curve("u1", "s1");
    start(curve, 10, 10);
    move(curve, 40, 10);
    move(curve, 70, 40);
    end(curve, float(endAt.x()), float(endAt.y()));
    QCOMPARE(curve.pointCount(), points);
    QCOMPARE(curve.status(), VisualShape::Finished);
    // The finished curve ends at the end point and shows no tail.
    QCOMPARE(curve.curvePoints().last(), QPointF(float(endAt.x()), float(endAt.y())));
    QCOMPARE(curve.displayPoints(), curve.curvePoints());
    // The area to repaint must include the end point, or the last bit of the curve would not
    // appear on screen.
    QVERIFY(curve.updatingArea().contains(endAt));
}

void TestStrokes::pressureCurveTakesNoPointAfterEnd()
{
    ShapePressureLinesBezier curve("u1", "s1");
    start(curve, 10, 10, 0.5f);
    move(curve, 40, 10, 0.5f);
    move(curve, 70, 40, 0.5f);
    end(curve, 90, 40, 0.5f);
    const int points = curve.pointCount();
    const int samples = curve.curveSamples().size();
    // A move after the end stores no point and adds no sample. It still sets the status back to
    // Drawing and stretches the updating area to the new position, so callers cannot take the
    // status alone as proof that the stroke is over.
    move(curve, 300, 300);
    QCOMPARE(curve.pointCount(), points);
    QCOMPARE(curve.curveSamples().size(), samples);
    QCOMPARE(curve.status(), VisualShape::Drawing);
    QVERIFY(curve.updatingArea().contains(QPointF(300, 300)));
}

// Two points exercise start and end without a move, three add a single move, and 40 give a long
// curve. The last kind of row ends exactly on the final pen point, which is stored differently
// from an end beyond it.
void TestStrokes::curveRebuiltFromStoredPoints_data()
{
    QTest::addColumn<ShapeMaker>("make");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("endRepeatsLast");
    const QList<QPair<const char *, ShapeMaker>> kinds {{"bezier", maker<ShapeBezier>()},
                                                        {"pressure bezier", maker<ShapePressureLinesBezier>()}};
    for (const auto &kind : kinds) {
        QTest::addRow("%s, 2 points", kind.first) << kind.second << 2 << false;
        QTest::addRow("%s, 3 points", kind.first) << kind.second << 3 << false;
        QTest::addRow("%s, 40 points", kind.first) << kind.second << 40 << false;
        QTest::addRow("%s, 40 points, end on the last", kind.first) << kind.second << 40 << true;
    }
}

void TestStrokes::curveRebuiltFromStoredPoints()
{
    QFETCH(ShapeMaker, make);
    QFETCH(int, length);
    QFETCH(bool, endRepeatsLast);

    QList<PointData> stroke = sampleStroke(length);
    // Makes a 41st point equal to the 40th, so the 40th arrives as a move and the end repeats it.
    if (endRepeatsLast)
        stroke.append(stroke.last());
    std::unique_ptr<LogicalShape> drawn(make());
    PointData first = stroke.first();
    drawn->drawingStart(first);
    for (int i = 1; i < stroke.size() - 1; ++i) {
        PointData p = stroke.at(i);
        drawn->drawingMove(p);
    }
    PointData last = stroke.last();
    drawn->drawingEnd(last);

    // The way a stored record is read back: start, plain appends, end.
    const QList<PointData> stored = *drawn->points();
    std::unique_ptr<LogicalShape> rebuilt(make());
    PointData storedFirst = stored.first();
    rebuilt->drawingStart(storedFirst);
    // The middle points bypass the checks that drawingMove makes, yet the curve must come out the
    // same as when drawn live.
    for (int i = 1; i < stored.size() - 1; ++i)
        rebuilt->appendPoint(stored.at(i));
    PointData storedLast = stored.last();
    rebuilt->drawingEnd(storedLast);

    // The cast serves both rows, as the pressure curve is a ShapeBezier too. A shape of another
    // family added to the data would break it.
    auto *drawnCurve = static_cast<ShapeBezier *>(drawn.get());
    auto *rebuiltCurve = static_cast<ShapeBezier *>(rebuilt.get());
    QCOMPARE(rebuilt->pointCount(), drawn->pointCount());
    QCOMPARE(rebuiltCurve->curvePoints(), drawnCurve->curvePoints());
    QCOMPARE(rebuiltCurve->displayPoints(), drawnCurve->displayPoints());
    if (auto *pressure = dynamic_cast<ShapePressureLinesBezier *>(drawn.get())) {
        const auto &again = static_cast<ShapePressureLinesBezier *>(rebuilt.get())->curveSamples();
        QCOMPARE(again.size(), pressure->curveSamples().size());
        for (int i = 0; i < again.size(); ++i) {
            QCOMPARE(again[i].pointF(), pressure->curveSamples()[i].pointF());
            QCOMPARE(again[i].pressure(), pressure->curveSamples()[i].pressure());
        }
    }
    QCOMPARE(rebuilt->shape(), drawn->shape());
    QCOMPARE(rebuilt->boundingRect(), drawn->boundingRect());
    // Only the number of paint calls is compared here; the geometry behind them has been compared
    // above.
    QCOMPARE(paintCalls(*rebuilt).size(), paintCalls(*drawn).size());
}

void TestStrokes::outlineFollowsThePoints_data()
{
    QTest::addColumn<ShapeMaker>("make");
    QTest::addColumn<int>("askedAt");
    // The loop that feeds the points starts at 1, so 0 never matches and the outline is first
    // asked for after the moves. 1 asks with only the start point in place, and 17 asks with 17
    // points fed.
    for (const int askedAt : {0, 1, 17}) {
        QTest::addRow("lines, asked at point %d", askedAt) << maker<ShapeLines>() << askedAt;
        QTest::addRow("bezier, asked at point %d", askedAt) << maker<ShapeBezier>() << askedAt;
        QTest::addRow("pressure bezier, asked at point %d", askedAt) << maker<ShapePressureLinesBezier>() << askedAt;
    }
}

// The hit-test outline is a chain of segments through what the stroke draws,
// the same whenever it is asked for while the stroke grows.
void TestStrokes::outlineFollowsThePoints()
{
    QFETCH(ShapeMaker, make);
    QFETCH(int, askedAt);
    const QList<PointData> stroke = sampleStroke(40);
    std::unique_ptr<LogicalShape> shape(make());
    PointData first = stroke.first();
    shape->drawingStart(first);
    for (int i = 1; i < stroke.size() - 1; ++i) {
        // The result is thrown away on purpose: asking early must not freeze the outline or alter
        // what later calls return.
        if (i == askedAt)
            shape->shape();
        PointData p = stroke.at(i);
        shape->drawingMove(p);
    }
    const QPainterPath whileDrawing = shape->shape();
    PointData last = stroke.last();
    shape->drawingEnd(last);

    QPolygonF through;
    // The pressure curve has to be tried first, because it would also pass the ShapeBezier cast
    // below and be compared with the wrong points.
    if (auto *pressure = dynamic_cast<ShapePressureLinesBezier *>(shape.get())) {
        for (const PointData &sample : pressure->curveSamples())
            through << sample.pointF();
    } else if (auto *curve = dynamic_cast<ShapeBezier *>(shape.get())) {
        through = curve->curvePoints();
    } else {
        for (const PointData &p : shape->pointList())
            through << p.pointF();
    }
    // A curve takes its end point in after its outline was last computed.
    if (dynamic_cast<ShapeBezier *>(shape.get()))
        through.removeLast();
    QPainterPath expected;
    // Every segment is its own subpath: after each lineTo the path moves to the same point again.
    // Three points give move, line, move, line, move, five elements in all. The closing move
    // counts in the comparison, so it must not be left out.
    for (int i = 0; i < through.size(); ++i) {
        if (i > 0)
            expected.lineTo(through.at(i));
        expected.moveTo(through.at(i));
    }
    QCOMPARE(shape->shape(), expected);
    // More than one element means the outline already held a segment before the end, so the last
    // comparison is not met by an empty path.
    QVERIFY(whileDrawing.elementCount() > 1);
    QVERIFY(whileDrawing.elementCount() <= expected.elementCount());
}

void TestStrokes::curveMovesWithNormalisation_data()
{
    QTest::addColumn<ShapeMaker>("make");
    QTest::newRow("bezier") << maker<ShapeBezier>();
    QTest::newRow("pressure bezier") << maker<ShapePressureLinesBezier>();
}

void TestStrokes::curveMovesWithNormalisation()
{
    QFETCH(ShapeMaker, make);
    std::unique_ptr<LogicalShape> curve(make());
    const QList<PointData> stroke = sampleStroke(20);
    PointData p = stroke.first();
    curve->drawingStart(p);
    for (int i = 1; i < stroke.size(); ++i) {
        p = stroke.at(i);
        curve->drawingMove(p);
    }
    // p still holds the last point fed to drawingMove, so this end falls on the final pen point.
    curve->drawingEnd(p);
    const QRectF drawnBounds = curve->boundingRect();

    // Sent normalised to a peer whose page is twice as large.
    curve->normalizeMapTo(QRectF(0, 0, 800, 600));
    QVERIFY(curve->boundingMiddle().width() < 1.01);
    curve->normalizedToRender(QRectF(0, 0, 1600, 1200));
    const QRectF scaled = curve->boundingMiddle();
    // Mapping 800 x 600 down to the unit range and up to 1600 x 1200 doubles both axes: (100, 200)
    // becomes (0.125, 0.333) and then (200, 400). The check allows two pen widths, since the
    // bounds before and after come from different methods.
    const QRectF expected(drawnBounds.topLeft() * 2, drawnBounds.size() * 2);
    QVERIFY2(qAbs(scaled.left() - expected.left()) < 2 * curve->penWidth(), "curve left behind");
    QVERIFY2(qAbs(scaled.bottom() - expected.bottom()) < 2 * curve->penWidth(), "curve left behind");
    const QVector<PaintCall> calls = paintCalls(*curve);
    // Bounds alone could be right while painting still used the old curve samples, so every
    // painted point is checked too, with a margin of 2.
    for (const PaintCall &call : calls) {
        for (const QPointF &at : call.points)
            QVERIFY2(scaled.adjusted(-2, -2, 2, 2).contains(at), "painted outside the mapped curve");
    }
}

void TestStrokes::partialRepaintPaintsTheSamePixels_data()
{
    QTest::addColumn<ShapeMaker>("make");
    QTest::newRow("lines") << maker<ShapeLines>();
    QTest::newRow("highlighter (translucent)") << maker<ShapeHighLighter>();
    QTest::newRow("pressure") << maker<ShapePressureLines>();
}

// A scene that repaints part of a stroke paints only the segments reaching
// that part; inside it the pixels must be those of the whole stroke, also
// where a translucent stroke crosses itself.
void TestStrokes::partialRepaintPaintsTheSamePixels()
{
    QFETCH(ShapeMaker, make);
    std::unique_ptr<LogicalShape> shape(make());
    shape->setPenWidth(12);
    shape->setPenColor(QColor(200, 40, 40));
    // A loop that crosses itself at (100, 100) and leaves the area between the crossings.
    const QList<PointData> stroke
        = {PointData(40, 100, 0.5f),  PointData(100, 100, 0.7f), PointData(160, 100, 1),  PointData(180, 160, 0.8f),
           PointData(100, 170, 0.6f), PointData(100, 100, 0.9f), PointData(100, 40, 0.4f)};
    for (const PointData &p : stroke)
        shape->appendPoint(p);

    const auto render = [&shape](const QRectF &exposed) {
        // With a width of 12 the stroke reaches 6 beyond its points, at most to 186, so it fits
        // the image. A new QImage holds undefined pixels, hence the fill before anything is
        // compared.
        QImage image(220, 220, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The clip is the same in every call, so pixels outside the square stay white and any
        // difference between images comes from the exposed area alone.
        painter.setClipRect(QRectF(80, 80, 40, 40));
        QStyleOptionGraphicsItem option;
        option.exposedRect = exposed;
        shape->paint(&painter, &option, nullptr);
        return image;
    };
    // An empty exposed rectangle stands for no restriction, so this paints the whole stroke as the
    // reference.
    const QImage whole = render(QRectF());
    const QImage part = render(QRectF(80, 80, 40, 40));
    QCOMPARE(part, whole);
    // The 1 x 1 corner is far from every segment, so the result must differ from the whole stroke.
    // Without this, a paint that ignored the exposed area would pass the comparison above.
    QVERIFY(whole != render(QRectF(0, 0, 1, 1))); // the area does decide what is painted
}

QTEST_MAIN(TestStrokes)
#include "tst_strokes.moc"
