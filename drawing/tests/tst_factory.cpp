/*
 * Checks which shape the factory builds for a numeric pen status. Qt Test pairs newShape_data()
 * with newShape() by name and runs the latter once for each row, so covering another status takes
 * a row and no new code. Class, reported type and storability are separate columns because none of
 * them follows from the others. A last test checks that the factory is one shared object.
 */
#include "shapeaxis.h"
#include "shapebezier.h"
#include "shapecircle.h"
#include "shapedottedline.h"
#include "shapeellipse.h"
#include "shapeequaltriangle.h"
#include "shapefactory.h"
#include "shapefullaxis.h"
#include "shapehandwriting.h"
#include "shapehighlighter.h"
#include "shapeimage.h"
#include "shapeline.h"
#include "shapelines.h"
#include "shapeparallelogram.h"
#include "shapepolyline.h"
#include "shapepressurelines.h"
#include "shapepressurelinesbezier.h"
#include "shaperectangle.h"
#include "shaperegionselector.h"
#include "shaperegularhexagon.h"
#include "shaperhombus.h"
#include "shapesquare.h"
#include "shapetext.h"
#include "shapetriangle.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <typeinfo>

using ClassCheck = std::function<bool(LogicalShape *)>;
// Qt Test keeps row values by their meta type, so a ClassCheck can't be a column without this.
Q_DECLARE_METATYPE(ClassCheck)

namespace {

// Exactly this class, not a subclass of it.
template<typename T> ClassCheck is()
{
    // typeid throws when a null pointer to a polymorphic class is dereferenced in it, so
    // newShape() verifies the pointer before calling this.
    return [](LogicalShape *shape) {
        return typeid(*shape) == typeid(T);
    };
}

} // namespace

class TestFactory : public QObject
{
    Q_OBJECT
private slots:
    void newShape_data();
    void newShape();
    void oneInstance();
};

void TestFactory::newShape_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<ClassCheck>("isExpectedClass");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("storable"); // a stored record may name it

    // The reported type may differ from the status: 1 and 18 both build a ShapeRegionSelector that
    // reports 304, as a ShapeRectangle does.
    QTest::newRow("1 select") << 1 << is<ShapeRegionSelector>() << 304 << false;
    QTest::newRow("17 eraser") << 17 << is<ShapePolyline>() << 289 << false;
    QTest::newRow("18 area eraser") << 18 << is<ShapeRegionSelector>() << 304 << false;
    QTest::newRow("273 line") << 273 << is<ShapeLine>() << 273 << true;
    QTest::newRow("274 dotted line") << 274 << is<ShapeDottedLine>() << 274 << true;
    QTest::newRow("288 lines") << 288 << is<ShapeLines>() << 288 << true;
    QTest::newRow("289 polyline") << 289 << is<ShapePolyline>() << 289 << true;
    QTest::newRow("290 bezier") << 290 << is<ShapeBezier>() << 290 << true;
    QTest::newRow("291 highlighter") << 291 << is<ShapeHighLighter>() << 291 << true;
    QTest::newRow("304 rectangle") << 304 << is<ShapeRectangle>() << 304 << true;
    QTest::newRow("305 square") << 305 << is<ShapeSquare>() << 305 << true;
    QTest::newRow("306 text") << 306 << is<ShapeText>() << 306 << true;
    QTest::newRow("307 rhombus") << 307 << is<ShapeRhombus>() << 307 << true;
    QTest::newRow("308 regular hexagon") << 308 << is<ShapeRegularHexagon>() << 308 << true;
    QTest::newRow("309 parallelogram") << 309 << is<ShapeParallelogram>() << 309 << true;
    QTest::newRow("310 axis") << 310 << is<ShapeAxis>() << 310 << true;
    QTest::newRow("311 full axis") << 311 << is<ShapeFullAxis>() << 311 << true;
    QTest::newRow("320 ellipse") << 320 << is<ShapeEllipse>() << 320 << true;
    QTest::newRow("321 circle") << 321 << is<ShapeCircle>() << 321 << true;
    QTest::newRow("322 ellipse") << 322 << is<ShapeEllipse>() << 320 << false;
    QTest::newRow("323 ellipse") << 323 << is<ShapeEllipse>() << 320 << false;
    QTest::newRow("336 triangle") << 336 << is<ShapeTriangle>() << 336 << true;
    QTest::newRow("337 equilateral triangle") << 337 << is<ShapeEqualTriangle>() << 337 << true;
    // An image is made from 352 but reports 304, so passing its shapeType() back to newShape()
    // would give a ShapeRectangle.
    QTest::newRow("352 image") << 352 << is<ShapeImage>() << 304 << true;
    QTest::newRow("512 pressure lines") << 512 << is<ShapePressureLines>() << 512 << true;
    QTest::newRow("513 pressure bezier") << 513 << is<ShapePressureLinesBezier>() << 513 << true;
    QTest::newRow("514 handwriting") << 514 << is<ShapeHandWriting>() << 514 << true;
    // A status with no shape of its own still yields an object, the same class and type as 288,
    // but unlike 288 it must not pass as storable.
    for (int other : {0, 16, 275, 4094, -1})
        QTest::addRow("%d falls back to lines", other) << other << is<ShapeLines>() << 288 << false;
}

void TestFactory::newShape()
{
    QFETCH(int, status);
    QFETCH(ClassCheck, isExpectedClass);
    QFETCH(int, type);
    QFETCH(bool, storable);

    // The unique_ptr deletes the shape even when a failed check returns early.
    std::unique_ptr<LogicalShape> shape(ShapeFactory::getInstance().newShape("u1", "s1", DrawingPenStatus(status)));
    QVERIFY(shape);
    QVERIFY(isExpectedClass(shape.get()));
    QCOMPARE(shape->shapeType(), type);
    QCOMPARE(shape->userId(), QString("u1"));
    QCOMPARE(shape->id(), QString("s1"));
    QCOMPARE(shape->pointCount(), 0);
    // This asks about the status, not the type: status 1 must be refused although the 304 its
    // shape reports is accepted.
    QCOMPARE(ShapeFactory::isShapeType(status), storable);
}

void TestFactory::oneInstance()
{
    QCOMPARE(&ShapeFactory::getInstance(), &ShapeFactory::getInstance());
}

QTEST_MAIN(TestFactory)
#include "tst_factory.moc"
