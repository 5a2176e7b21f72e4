/*
 * Checks how GraphController builds its matrix from pan, zoom and rotate gestures and how it
 * reports the result. The controllers defined here supply the box whose centre the one-point forms
 * use, and record each matrix passed to onControlling(), so a test can check both the matrix and
 * the number of reports. The control box and copying are tested separately, since the control box
 * must not affect the matrix.
 */
#include <nyDraw/graphcontroller.h>

#include <QtTest>

namespace {

// Records every matrix it is handed; its box is a fixed rectangle.
class RecordingController : public GraphController
{
public:
    QRectF bounding() const override { return box; }
    void onControlling(QMatrix m) override { handed.append(m); }

    QRectF box {100, 50, 400, 300};
    QList<QMatrix> handed;
};

// Routes the one-point forms to its own centre, as a subclass may.
class PinnedController : public RecordingController
{
public:
    // The given point is dropped and the origin used instead. Overriding one overload hides the
    // others of that name, so the using lines below are needed to call the short forms on this
    // class.
    void scale(float, float, float sx, float sy) override { RecordingController::scale(0, 0, sx, sy); }
    void rotate(float, float, float angle) override { RecordingController::rotate(0, 0, angle); }
    using GraphController::rotate;
    using GraphController::scale;
};

bool fuzzyEqual(const QMatrix &a, const QMatrix &b)
{
    // The tolerance is absolute because many expected entries are 0, where a relative comparison
    // such as qFuzzyCompare would reject the smallest rounding error.
    const qreal eps = 1e-9;
    return std::abs(a.m11() - b.m11()) < eps && std::abs(a.m12() - b.m12()) < eps && std::abs(a.m21() - b.m21()) < eps
        && std::abs(a.m22() - b.m22()) < eps && std::abs(a.dx() - b.dx()) < eps && std::abs(a.dy() - b.dy()) < eps;
}

} // namespace

class TestGraphController : public QObject
{
    Q_OBJECT
private slots:
    void gestures_data();
    void gestures();
    void gesturesCompose();
    void onePointFormsGoThroughTheInterface();
    void rotateBackAndResetGiveIdentity();
    void controlBoxLeavesTheMatrixAlone();
    void copiesCarryBothMembers();
};

using Op = std::function<void(GraphController &)>;
// Lets an Op be a table column. Each row wraps its lambda in Op(...) because the value's type must
// match the column's, and a bare lambda has a type of its own.
Q_DECLARE_METATYPE(Op)

void TestGraphController::gestures_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");

    QTest::newRow("translate") << Op([](GraphController &c) { c.translate(10, -5); }) << QPointF(1, 2)
                               << QPointF(11, -3);
    QTest::newRow("scale about a point keeps it")
        << Op([](GraphController &c) { c.scale(300, 200, 2, 3); }) << QPointF(300, 200) << QPointF(300, 200);
    // The distance from the fixed point is what gets scaled: x is 300 + 2 * 100 = 500 and y is 200
    // + 3 * 10 = 230.
    QTest::newRow("scale about a point") << Op([](GraphController &c) { c.scale(300, 200, 2, 3); }) << QPointF(400, 210)
                                         << QPointF(500, 230);
    // The panel's geometry (100, 50, 400, 300) centres the one-point forms on (300, 200).
    QTest::newRow("scale about the box centre")
        << Op([](GraphController &c) { c.scale(2, 2); }) << QPointF(400, 200) << QPointF(500, 200);
    QTest::newRow("scale keeps the box centre")
        << Op([](GraphController &c) { c.scale(2, 2); }) << QPointF(300, 200) << QPointF(300, 200);
    // A positive angle turns the x axis towards the y axis: the offset (10, 0) from the centre
    // becomes (0, 10).
    QTest::newRow("rotate about a point")
        << Op([](GraphController &c) { c.rotate(10, 10, 90); }) << QPointF(20, 10) << QPointF(10, 20);
    QTest::newRow("rotate about the box centre")
        << Op([](GraphController &c) { c.rotate(180); }) << QPointF(400, 200) << QPointF(200, 200);
    QTest::newRow("set matrix") << Op([](GraphController &c) { c.setMarix(QMatrix(2, 0, 0, 2, 5, 5)); })
                                << QPointF(1, 1) << QPointF(7, 7);
}

void TestGraphController::gestures()
{
    QFETCH(Op, op);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);

    RecordingController controller;
    op(controller);
    const QPointF mapped = controller.matrix().map(from);
    // qFuzzyCompare is relative and doesn't work near 0, hence the + 1 on both sides. A new row
    // expecting a coordinate of -1 would bring the zero back.
    QVERIFY2(qFuzzyCompare(mapped.x() + 1, to.x() + 1) && qFuzzyCompare(mapped.y() + 1, to.y() + 1),
             qPrintable(QStringLiteral("(%1, %2)").arg(mapped.x()).arg(mapped.y())));
    // One report per gesture, carrying the new matrix.
    QCOMPARE(controller.handed.size(), 1);
    QCOMPARE(controller.handed.first(), controller.matrix());
}

void TestGraphController::gesturesCompose()
{
    // Each gesture applies before the matrix there is: a zoom after a pan zooms the panned content.
    RecordingController controller;
    controller.translate(100, 0);
    controller.scale(0, 0, 2, 2);
    // The point is scaled to (20, 20) first and then moved by 100. The opposite order would give
    // (220, 20).
    QCOMPARE(controller.matrix().map(QPointF(10, 10)), QPointF(120, 20));
    QCOMPARE(controller.handed.size(), 2);
}

void TestGraphController::onePointFormsGoThroughTheInterface()
{
    PinnedController controller;
    controller.scale(2, 2);
    // The short form has to reach the virtual four-argument scale(), which pins the centre to the
    // origin. Scaling about the box centre (300, 200) would map this point to (-280, -180).
    QCOMPARE(controller.matrix().map(QPointF(10, 10)), QPointF(20, 20));
    // Without the reset the rotation would be combined with the zoom left from above.
    controller.resetController();
    controller.rotate(90);
    QVERIFY(fuzzyEqual(controller.matrix(), QMatrix(0, 1, -1, 0, 0, 0)));
}

void TestGraphController::rotateBackAndResetGiveIdentity()
{
    RecordingController controller;
    controller.rotate(90);
    // Both turns share a centre because the box is fixed, so they cancel out except for rounding.
    controller.rotate(-90);
    QVERIFY(fuzzyEqual(controller.matrix(), QMatrix()));

    controller.translate(3, 4);
    controller.scale(5, 6);
    controller.resetController();
    QVERIFY(controller.matrix().isIdentity());
    // The reset must be reported as well: without its own report the last entry would be the
    // matrix left by scale(5, 6).
    QVERIFY(controller.handed.last().isIdentity());
}

void TestGraphController::controlBoxLeavesTheMatrixAlone()
{
    RecordingController controller;
    QCOMPARE(controller.controlBox(), QRectF());
    controller.setControlBox(1, 2, 3, 4);
    QCOMPARE(controller.controlBox(), QRectF(1, 2, 3, 4));
    controller.setControlBox(QRectF(5, 6, 7, 8));
    QCOMPARE(controller.controlBox(), QRectF(5, 6, 7, 8));
    controller.resetControlBox();
    QVERIFY(controller.controlBox().isNull());
    QVERIFY(controller.handed.isEmpty());
    QVERIFY(controller.matrix().isIdentity());
}

void TestGraphController::copiesCarryBothMembers()
{
    RecordingController source;
    source.setControlBox(1, 2, 3, 4);
    source.translate(7, 8);

    RecordingController copy(source);
    QCOMPARE(copy.controlBox(), QRectF(1, 2, 3, 4));
    QCOMPARE(copy.matrix(), source.matrix());

    RecordingController assigned;
    // The casts make this run GraphController's own assignment, leaving the box and handed members
    // of the subclass untouched.
    static_cast<GraphController &>(assigned) = static_cast<const GraphController &>(source);
    QCOMPARE(assigned.matrix(), source.matrix());
    QCOMPARE(assigned.controlBox(), source.controlBox());
}

QTEST_GUILESS_MAIN(TestGraphController)
#include "tst_graphcontroller.moc"
