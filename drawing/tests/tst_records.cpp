#include <nyDraw/pagedata.h>
#include <nyDraw/pointdata.h>
#include <nyDraw/shapedata.h>
#include <nyDraw/textdata.h>

#include <QtTest>

#include <type_traits>

namespace {

// Counts its live instances, so the tests see which shapes a page deleted.
class CountedShape : public ShapeData
{
public:
    explicit CountedShape(const QString &id)
        : ShapeData("u1", id)
    {
        ++alive;
    }
    ~CountedShape() override { --alive; }
    static int alive;
};
int CountedShape::alive = 0;

ShapeData twoPointShape()
{
    ShapeData shape("u1", "s1");
    shape.appendPoint(1, 1);
    shape.appendPoint(2, 2);
    shape.setIsChanged(false);
    return shape;
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void pointDefaults();
    void samePosition_data();
    void samePosition();
    void normalisedRoundTrip_data();
    void normalisedRoundTrip();
    void pointEditsClampPositions_data();
    void pointEditsClampPositions();
    void mappingKeepsChangedFlag();
    void copyAndAssign();
    void textDefaults();
    void pageLookups();
    void pageLookupFollowsChanges();
    void pageStackingCounter();
    void pageOwnership();
};

void TestRecords::pointDefaults()
{
    const PointData p;
    QCOMPARE(p.index(), -1);
    QCOMPARE(PointData::noIndex(), -1);
    QCOMPARE(p.pressure(), 1.0f);
    QCOMPARE(p.shapeId(), QString());
    QCOMPARE(p.minPressure(), 0.0f);
    QCOMPARE(p.maxPressure(), 1.0f);

    const PointData full("s9", 4, 1.5f, 2.5f, 0.25f);
    const PointData copy(full);
    QCOMPARE(copy.shapeId(), QString("s9"));
    QCOMPARE(copy.index(), 4);
    QCOMPARE(copy.pointF(), QPointF(1.5, 2.5));
    QCOMPARE(copy.pressure(), 0.25f);
    QCOMPARE(PointData("s9", 3, 4).distance(0, 0), 5.0f);
}

void TestRecords::samePosition_data()
{
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    QTest::addColumn<bool>("same");
    QTest::newRow("1.0 apart in x") << 1.0f << 0.0f << false;
    QTest::newRow("1.0 apart in y") << 0.0f << -1.0f << false;
    QTest::newRow("0.99 apart in both") << 0.99f << 0.99f << true;
    QTest::newRow("0.99 apart, negative") << -0.99f << -0.99f << true;
    QTest::newRow("equal") << 0.0f << 0.0f << true;
}

void TestRecords::samePosition()
{
    QFETCH(float, dx);
    QFETCH(float, dy);
    QFETCH(bool, same);
    const PointData a(10, 20);
    const PointData b(10 + dx, 20 + dy);
    QCOMPARE(a.isSamePos(b), same);
    QCOMPARE(b.isSamePos(10, 20), same);
}

void TestRecords::normalisedRoundTrip_data()
{
    QTest::addColumn<QRectF>("from");
    QTest::addColumn<QRectF>("to");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("normalised");
    QTest::addColumn<QPointF>("rendered");

    const QRectF page(100, 50, 800, 600);
    QTest::newRow("centre") << page << QRectF(0, 0, 400, 300) << QPointF(500, 350) << QPointF(0.5, 0.5)
                            << QPointF(200, 150);
    QTest::newRow("top-left edge") << page << page << QPointF(100, 50) << QPointF(0, 0) << QPointF(100, 50);
    QTest::newRow("bottom-right edge") << page << page << QPointF(900, 650) << QPointF(1, 1) << QPointF(900, 650);
    QTest::newRow("top-right edge") << page << QRectF(10, 20, 1000, 500) << QPointF(900, 50) << QPointF(1, 0)
                                    << QPointF(1010, 20);
    QTest::newRow("outside the page") << page << page << QPointF(20, 950) << QPointF(-0.1, 1.5) << QPointF(20, 950);
    QTest::newRow("zero width") << QRectF(100, 50, 0, 600) << QRectF(0, 0, 0, 300) << QPointF(500, 350)
                                << QPointF(500, 350) << QPointF(500, 350);
    QTest::newRow("zero height") << QRectF(100, 50, 800, 0) << QRectF(0, 0, 400, 0) << QPointF(500, 350)
                                 << QPointF(500, 350) << QPointF(500, 350);
}

void TestRecords::normalisedRoundTrip()
{
    QFETCH(QRectF, from);
    QFETCH(QRectF, to);
    QFETCH(QPointF, point);
    QFETCH(QPointF, normalised);
    QFETCH(QPointF, rendered);

    PointData p(point);
    p.normalizeMapTo(from);
    QCOMPARE(p.x(), float(normalised.x()));
    QCOMPARE(p.y(), float(normalised.y()));
    p.normalizedToRender(to);
    QCOMPARE(p.x(), float(rendered.x()));
    QCOMPARE(p.y(), float(rendered.y()));

    // A whole shape maps the same way, point by point.
    ShapeData shape;
    shape.appendPoint(PointData(point));
    shape.normalizeMapTo(from);
    shape.normalizedToRender(to);
    QCOMPARE(shape.points()->first().pointF(), p.pointF());
}

void TestRecords::pointEditsClampPositions_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<int>("newPointAt"); // -1: no new point
    QTest::newRow("insert past the end appends") << "insert" << 5 << 3 << 2;
    QTest::newRow("insert before the start goes first") << "insert" << -1 << 3 << 0;
    QTest::newRow("insert in the middle") << "insert" << 1 << 3 << 1;
    QTest::newRow("replace past the end appends") << "replace" << 7 << 3 << 2;
    QTest::newRow("replace before the start goes first") << "replace" << -2 << 3 << 0;
    QTest::newRow("replace in range") << "replace" << 1 << 2 << 1;
    QTest::newRow("remove out of range") << "remove" << 9 << 2 << -1;
    QTest::newRow("remove in range") << "remove" << 0 << 1 << -1;
}

void TestRecords::pointEditsClampPositions()
{
    QFETCH(QString, edit);
    QFETCH(int, position);
    QFETCH(int, expectedCount);
    QFETCH(int, newPointAt);

    ShapeData shape = twoPointShape();
    if (edit == "insert")
        shape.insertPoint(position, 3, 4);
    else if (edit == "replace")
        shape.replacePoint(position, PointData(3, 4, 0.5f));
    else
        shape.removeAt(position);

    QCOMPARE(shape.pointCount(), expectedCount);
    QVERIFY(shape.isChanged());
    if (newPointAt >= 0) {
        const PointData &p = shape.points()->at(newPointAt);
        QCOMPARE(p.pointF(), QPointF(3, 4));
        QCOMPARE(p.pressure(), edit == "insert" ? 1.0f : 0.5f);
    }
}

void TestRecords::mappingKeepsChangedFlag()
{
    ShapeData shape = twoPointShape();
    shape.mapTo(QRectF(1, 1, 10, 10));
    QCOMPARE(shape.points()->at(1).pointF(), QPointF(1, 1));
    shape.normalizeMapTo(QRectF(0, 0, 10, 10));
    QVERIFY(!shape.isChanged());
    shape.normalizedToRender(QRectF(0, 0, 10, 10));
    QVERIFY(shape.isChanged());

    ShapeData empty;
    empty.normalizedToRender(QRectF(0, 0, 10, 10));
    QVERIFY(!empty.isChanged());
}

void TestRecords::copyAndAssign()
{
    ShapeData source("u1", "s1");
    source.setPageId("p1");
    source.setPenWidth(5);
    source.setPenColor(Qt::red);
    source.appendPoint(1, 2);

    ShapeData copy(source);
    QCOMPARE(copy.id(), QString("s1"));
    QCOMPARE(copy.userId(), QString("u1"));
    copy.points()->first().setPos(7, 7);
    QCOMPARE(source.points()->first().pointF(), QPointF(1, 2)); // the copy owns its own points

    ShapeData target("u2", "s2");
    target.appendPoint(9, 9);
    target.appendPoint(8, 8);
    target = source;
    QCOMPARE(target.id(), QString("s2"));
    QCOMPARE(target.userId(), QString("u2"));
    QCOMPARE(target.pageId(), QString("p1"));
    QCOMPARE(target.penWidth(), 5.0f);
    QCOMPARE(target.penColor(), QColor(Qt::red));
    QCOMPARE(target.pointCount(), 1);
    QVERIFY(target.isChanged());
}

void TestRecords::textDefaults()
{
    TextData text;
    QCOMPARE(text.textFont().family(), QString("Source Han Sans SC Medium"));
    QCOMPARE(text.textColor(), QColor("#2E2E2E"));
    QCOMPARE(text.pen().style(), Qt::DashLine);
    QCOMPARE(text.pen().color(), QColor(Qt::gray));
    QCOMPARE(text.pen().joinStyle(), Qt::MiterJoin);
    QCOMPARE(text.pen().capStyle(), Qt::SquareCap);
    QCOMPARE(text.fontPixelRatio(), 0.01129);

    text.setTextSize(20);
    QCOMPARE(text.textSize(), 20);
    text.setTextSize(0);
    QCOMPARE(text.textSize(), 20);
}

void TestRecords::pageLookups()
{
    PageData page("p1");
    auto *unnamed = new ShapeData("u1");
    auto *first = new ShapeData("u1", "a");
    auto *second = new ShapeData("u1", "a");
    page.append(nullptr);
    page.append(unnamed);
    page.append(first);
    page.append(second);
    QCOMPARE(page.shapeCount(), 3);

    // An empty id finds nothing to forward to, although contains() sees the shape.
    QVERIFY(page.contains(QString()));
    page.appendPoint(QString(), 1, 1);
    QCOMPARE(unnamed->pointCount(), 0);

    // The first shape with the id wins.
    page.appendPoint("a", 1, 1);
    page.insertPoint("a", 0, 2, 2);
    QCOMPARE(first->pointCount(), 2);
    QCOMPARE(second->pointCount(), 0);
    page.appendPoint("missing", 1, 1);

    page.remove("a");
    QCOMPARE(page.shapes()->at(1), second);
    delete first; // taken out: ours now
    page.removeAt(5);
    page.removeAt(-1);
    QCOMPARE(page.shapeCount(), 2);
}

// The page finds shapes by id in constant time; whatever changes the list,
// a lookup answers as a walk of the list would.
void TestRecords::pageLookupFollowsChanges()
{
    PageData page("p1");
    auto *a = new ShapeData("u1", "a");
    auto *b = new ShapeData("u1", "b");
    auto *repeatedA = new ShapeData("u1", "a");
    page.append(a);
    page.append(b);
    page.append(repeatedA);
    const auto pointsOf = [&page](const QString &id, ShapeData *shape) {
        const int before = shape->pointCount();
        page.appendPoint(id, 1, 1);
        return shape->pointCount() - before;
    };

    page.remove("a"); // the repeated one takes its place
    delete a;
    QCOMPARE(pointsOf("a", repeatedA), 1);
    page.removeAt(page.shapes()->indexOf(repeatedA));
    delete repeatedA;
    QVERIFY(!page.contains("a"));
    QVERIFY(page.contains("b"));

    // Changed through the list itself.
    auto *c = new ShapeData("u1", "c");
    page.shapes()->prepend(c);
    QVERIFY(page.contains("c"));
    page.shapes()->removeAll(b);
    delete b;
    QVERIFY(!page.contains("b"));

    page.clear();
    delete c;
    QVERIFY(!page.contains("c"));
    auto *again = new ShapeData("u1", "c");
    page.append(again);
    QCOMPARE(pointsOf("c", again), 1);
}

void TestRecords::pageStackingCounter()
{
    PageData page;
    QCOMPARE(page.zValueMax(), 1u);
    QCOMPARE(page.AddZValueMax(), 1u);
    QCOMPARE(page.AddZValueMax(), 2u);
    QCOMPARE(page.zValueMax(), 3u);
    static_assert(!std::is_copy_constructible_v<PageData> && !std::is_copy_assignable_v<PageData>,
                  "a copied page would delete its shapes twice");
}

void TestRecords::pageOwnership()
{
    CountedShape::alive = 0;
    auto *kept = new CountedShape("kept");
    auto *takenByRemove = new CountedShape("by-remove");
    auto *takenByRemoveAt = new CountedShape("by-remove-at");
    {
        PageData page("p1");
        page.append(kept);
        page.append(takenByRemove);
        page.append(takenByRemoveAt);
        page.append(kept); // appended twice by mistake: still deleted once
        page.remove("by-remove");
        page.removeAt(1);
        QCOMPARE(CountedShape::alive, 3);
    }
    QCOMPARE(CountedShape::alive, 2);
    takenByRemove->appendPoint(1, 1); // still alive: the caller owns it
    delete takenByRemove;
    delete takenByRemoveAt;

    {
        PageData page;
        page.append(new CountedShape("x"));
        page.append(new CountedShape("y"));
        QList<ShapeData *> taken = *page.shapes();
        page.clear();
        QCOMPARE(page.shapeCount(), 0);
        qDeleteAll(taken);
    }
    QCOMPARE(CountedShape::alive, 0);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
