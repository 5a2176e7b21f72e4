#include "drawscene.h"
#include "scenerecorder.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapeoperatecontroller.h>

#include <QtTest>

#include <memory>

namespace {

const QRectF pageRect(0, 0, 1000, 500);

// Refuses to delete the shapes whose ids it holds.
class Protector : public ShapeOperateController
{
public:
    QStringList protectedIds;
    bool canDelete(LogicalShape *shape) override { return !protectedIds.contains(shape->id()); }
};

QList<QPointF> segment(qreal x, qreal y)
{
    return {QPointF(x, y), QPointF(x + 10, y + 10)};
}

// A page with the shapes a1, a2, a3 on it.
void fillPage(DrawScene &scene, const QString &pageId)
{
    for (int i = 1; i <= 3; ++i)
        scene.addShape(makeStroke(QStringLiteral("a%1").arg(i), pageId, segment(100 * i, 100)), false);
}

// Pages p1 (shown) and p2, each with a1, a2, a3.
void showTwoFilledPages(DrawScene &scene)
{
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p2"));
    fillPage(scene, QStringLiteral("p2"));
    scene.setPage(QStringLiteral("p1"));
    fillPage(scene, QStringLiteral("p1"));
}

QStringList visibleIds(const DrawScene &scene)
{
    QStringList ids;
    for (QGraphicsItem *item : scene.items(Qt::AscendingOrder)) {
        auto *shape = dynamic_cast<LogicalShape *>(item);
        if (shape && shape->isVisible())
            ids << shape->id();
    }
    return ids;
}

} // namespace

class TestScenePages : public QObject
{
    Q_OBJECT
private slots:
    void logicalPageLookups();
    void samePageChangesNothing();
    void switchEmptiesHistoryAndForgetsErasedShapes();
    void switchRefitsShapes_data();
    void switchRefitsShapes();
    void addedShapeStacking();
    void addToOtherPage();
    void addKnownIdReplaces();
    void copyIsFullAndOwned();
    void clearAllShapesRespectsPermissionForTheStepOnly();
    void resetPageIsQuiet();
    void normalizeRect();
    void extent();
};

void TestScenePages::logicalPageLookups()
{
    LogicalPage page(QStringLiteral("p"));
    QCOMPARE(page.getNormalizeCoordinate(), QRectF(0, 0, 0, 0));
    page.setNormalizeCoordinate(QRectF(5, 5, 0, 40));
    QCOMPARE(page.getNormalizeCoordinate(), QRectF(5, 5, 0, 40));

    LogicalShape *first = makeStroke(QStringLiteral("s1"), QStringLiteral("p"), segment(0, 0));
    page.append(first);
    page.append(new ShapeData(QStringLiteral("u"), QStringLiteral("plain")));
    page.append(makeStroke(QStringLiteral("s2"), QStringLiteral("p"), segment(0, 0)));

    QCOMPARE(page.logicalShapeAt(-1), nullptr);
    QCOMPARE(page.logicalShapeAt(3), nullptr);
    QCOMPARE(page.logicalShapeAt(0), first);
    QCOMPARE(page.logicalShapeAt(1), nullptr); // a record that is not a scene shape
    QCOMPARE(page.logicalShapeById(QStringLiteral("missing")), nullptr);
    QCOMPARE(page.logicalShapeById(QStringLiteral("s1")), first);
    QCOMPARE(page.logicalShapes().size(), 2);
    QCOMPARE(page.getShapeIds(), QStringList({"s1", "plain", "s2"}));
}

void TestScenePages::samePageChangesNothing()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    scene.pointerDown(PointerSourceMouse, 10, 10, 1);
    scene.pointerUp(PointerSourceMouse, 50, 50, 1);
    SceneRecorder recorder(&scene);

    scene.setPage(QStringLiteral("p1"));

    QCOMPARE(scene.undoStack()->undoCount(), 1);
    QVERIFY(recorder.lines.isEmpty());
    QCOMPARE(scene.items().size(), 1);
}

void TestScenePages::switchEmptiesHistoryAndForgetsErasedShapes()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    fillPage(scene, QStringLiteral("p1"));
    scene.pointerDown(PointerSourceMouse, 10, 10, 1);
    scene.pointerUp(PointerSourceMouse, 50, 50, 1);
    scene.undo(); // leaves a redo step
    scene.eraseShape(QStringLiteral("a1"), QStringLiteral("p1"), false);
    QCOMPARE(scene.undoStack()->redoCount(), 1);
    SceneRecorder recorder(&scene);

    scene.setPage(QStringLiteral("p2"));

    QCOMPARE(recorder.take(), QStringList {"history 0 0"});
    QCOMPARE(scene.currentPage()->id(), QStringLiteral("p2"));
    QCOMPARE(scene.currentPage()->getNormalizeCoordinate(), pageRect);
    QVERIFY(scene.items().isEmpty());
    QCOMPARE(scene.pageById(QStringLiteral("p1"))->getShapeIds(), QStringList({"a2", "a3"}));

    scene.setPage(QStringLiteral("p1"));
    QCOMPARE(visibleIds(scene), QStringList({"a2", "a3"}));
    scene.revertShapes({QStringLiteral("a1")}, QStringLiteral("p1"), true);
    QCOMPARE(scene.pageById(QStringLiteral("p1"))->getShapeIds(), QStringList({"a2", "a3"}));
}

void TestScenePages::switchRefitsShapes_data()
{
    QTest::addColumn<QRectF>("shownIn");
    QTest::addColumn<QPointF>("firstPoint");

    QTest::newRow("same rectangle") << pageRect << QPointF(500, 250);
    QTest::newRow("under 2% wider") << QRectF(0, 0, 1019, 500) << QPointF(509.5, 250);
    QTest::newRow("2% wider") << QRectF(0, 0, 1021, 500) << QPointF(510.5, 250);
    QTest::newRow("twice the size") << QRectF(0, 0, 2000, 1000) << QPointF(1000, 500);
    QTest::newRow("moved origin") << QRectF(100, 50, 500, 250) << QPointF(350, 175);
}

void TestScenePages::switchRefitsShapes()
{
    QFETCH(QRectF, shownIn);
    QFETCH(QPointF, firstPoint);

    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    scene.addShape(makeStroke(QStringLiteral("s"), QStringLiteral("p1"), {QPointF(500, 250), QPointF(600, 300)}),
                   false);
    scene.setPage(QStringLiteral("p2"));
    scene.setNormalizeCoordinate(shownIn);
    scene.setPage(QStringLiteral("p1"));

    LogicalShape *shape = scene.currentPage()->logicalShapeById(QStringLiteral("s"));
    QCOMPARE(shape->points()->first().pointF(), firstPoint);
    QCOMPARE(scene.currentPage()->getNormalizeCoordinate(), shownIn);
    QCOMPARE(shape->scene(), &scene);
}

void TestScenePages::addedShapeStacking()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    LogicalPage *page = scene.currentPage();
    page->setZValueMax(3);

    LogicalShape *high = makeStroke(QStringLiteral("high"), QStringLiteral("p1"), segment(0, 0));
    high->setZValue(7.5);
    scene.addShape(high, false);
    QCOMPARE(page->zValueMax(), 8u);
    QCOMPARE(high->zValue(), 7.5);

    LogicalShape *low = makeStroke(QStringLiteral("low"), QStringLiteral("p1"), segment(0, 0));
    low->setZValue(0.5);
    scene.addShape(low, false);
    QCOMPARE(low->zValue(), 8.0);

    scene.pointerDown(PointerSourceMouse, 10, 10, 1);
    scene.pointerUp(PointerSourceMouse, 20, 20, 1);
    QCOMPARE(scene.currentShape()->zValue(), 9.0);
    QCOMPARE(page->zValueMax(), 10u);

    // A value beyond what the counter holds leaves the counter alone.
    LogicalShape *far = makeStroke(QStringLiteral("far"), QStringLiteral("p1"), segment(0, 0));
    far->setZValue(1e20);
    scene.addShape(far, false);
    QCOMPARE(page->zValueMax(), 10u);
}

void TestScenePages::addToOtherPage()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    SceneRecorder recorder(&scene);

    LogicalShape *shape = makeStroke(QStringLiteral("s"), QStringLiteral("p9"), segment(0, 0));
    scene.addShape(shape, true);

    QVERIFY(recorder.lines.isEmpty());
    QVERIFY(!shape->scene());
    QCOMPARE(scene.pageById(QStringLiteral("p9"))->getShapeIds(), QStringList {"s"});
    QCOMPARE(scene.pageById(QStringLiteral("p9"))->getNormalizeCoordinate(), pageRect);
    scene.setPage(QStringLiteral("p9"));
    QCOMPARE(shape->scene(), &scene);
}

void TestScenePages::addKnownIdReplaces()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    fillPage(scene, QStringLiteral("p1"));
    fillPage(scene, QStringLiteral("p2"));
    SceneRecorder recorder(&scene);

    // Shown page: the newer version takes the older one's place at the end of the page.
    LogicalShape *newer = makeStroke(QStringLiteral("a1"), QStringLiteral("p1"), segment(700, 300));
    scene.addShape(newer, true);
    QCOMPARE(scene.currentPage()->getShapeIds(), QStringList({"a2", "a3", "a1"}));
    QCOMPARE(scene.currentPage()->logicalShapeById(QStringLiteral("a1")), newer);
    QCOMPARE(scene.items().size(), 3);
    QVERIFY(recorder.lines.isEmpty());

    QVERIFY(scene.replaceShape(makeStroke(QStringLiteral("a2"), QStringLiteral("p1"), segment(0, 0)), true));
    QCOMPARE(recorder.take(), QStringList {"replaced a2"});

    // Another page: nothing changes there.
    LogicalShape *held = scene.pageById(QStringLiteral("p2"))->logicalShapeById(QStringLiteral("a1"));
    scene.addShape(makeStroke(QStringLiteral("a1"), QStringLiteral("p2"), segment(700, 300)), true);
    QCOMPARE(scene.pageById(QStringLiteral("p2"))->logicalShapeById(QStringLiteral("a1")), held);
    QCOMPARE(scene.pageById(QStringLiteral("p2"))->shapeCount(), 3);

    std::unique_ptr<LogicalShape> refused(makeStroke(QStringLiteral("a1"), QStringLiteral("p2"), segment(0, 0)));
    QVERIFY(!scene.replaceShape(refused.get(), true));
}

void TestScenePages::copyIsFullAndOwned()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(QRectF(0, 0, 2000, 1000));
    scene.setPage(QStringLiteral("p1"));
    LogicalShape *source = makeStroke(QStringLiteral("s"), QStringLiteral("p1"), segment(10, 20));
    source->setPenWidth(6);
    source->setPenColor(Qt::red);
    source->setFontPixelRatio(0.01129);
    source->setTextColor(Qt::blue);
    source->setText(QStringLiteral("hello"));
    source->setTransform(QTransform::fromTranslate(5, 7));
    source->setZValue(4);
    scene.addShape(source, false);

    std::unique_ptr<LogicalShape> copy(scene.copyShape(QStringLiteral("s"), QStringLiteral("p1")));
    QVERIFY(copy);
    QVERIFY(copy.get() != source);
    QCOMPARE(copy->id(), QStringLiteral("s"));
    QCOMPARE(copy->userId(), QStringLiteral("u1"));
    QCOMPARE(copy->shapeType(), source->shapeType());
    QCOMPARE(copy->pageId(), QStringLiteral("p1"));
    QCOMPARE(copy->penWidth(), 6.0f);
    QCOMPARE(copy->penColor(), QColor(Qt::red));
    QCOMPARE(copy->textSize(), 22); // 22.58 cut
    // The product is kept in single precision: the ratio comes back slightly off.
    QCOMPARE(copy->fontPixelRatio(), double(float(2000 * 0.01129)) / 2000);
    QVERIFY(copy->fontPixelRatio() != 0.01129);
    QCOMPARE(copy->textColor(), QColor(Qt::blue));
    QCOMPARE(copy->text(), QStringLiteral("hello"));
    QCOMPARE(copy->transform(), QTransform::fromTranslate(5, 7));
    QCOMPARE(copy->zValue(), 4.0);
    QCOMPARE(copy->pointCount(), source->pointCount());
    for (int i = 0; i < copy->pointCount(); ++i)
        QCOMPARE(copy->points()->at(i).pointF(), source->points()->at(i).pointF());
    QVERIFY(!copy->scene());

    QCOMPARE(scene.copyShape(QStringLiteral("missing"), QStringLiteral("p1")), nullptr);
    QCOMPARE(scene.copyShape(QStringLiteral("s"), QStringLiteral("nopage")), nullptr);
}

void TestScenePages::clearAllShapesRespectsPermissionForTheStepOnly()
{
    DrawScene scene;
    Protector protector;
    protector.protectedIds = QStringList {"a2"};
    scene.setShapeController(&protector);
    showTwoFilledPages(scene);
    SceneRecorder recorder(&scene);

    scene.clearAllShapes();

    QCOMPARE(recorder.take(), QStringList({"history 1 0", "erased a1 a3"}));
    QCOMPARE(scene.currentPage()->shapeCount(), 0);
    QCOMPARE(scene.pageById(QStringLiteral("p2"))->shapeCount(), 0);
    QVERIFY(visibleIds(scene).isEmpty());

    // The step brings back what it erased, not the protected shape.
    scene.undo();
    QCOMPARE(scene.currentPage()->getShapeIds(), QStringList({"a1", "a3"}));
}

void TestScenePages::resetPageIsQuiet()
{
    DrawScene scene;
    showTwoFilledPages(scene);
    SceneRecorder recorder(&scene);

    scene.resetPage(QString());
    QCOMPARE(scene.currentPage()->shapeCount(), 0);
    QCOMPARE(scene.pageById(QStringLiteral("p2"))->shapeCount(), 3);
    scene.resetPage(QStringLiteral("p2"));
    QCOMPARE(scene.pageById(QStringLiteral("p2"))->shapeCount(), 0);
    scene.resetPage(QStringLiteral("unknown"));

    QVERIFY(recorder.lines.isEmpty());
    QCOMPARE(scene.undoStack()->undoCount(), 0);
}

void TestScenePages::normalizeRect()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setNormalizeCoordinate(QRectF(0, 0, 0, 300));
    QCOMPARE(scene.normalizeCoordinate(), pageRect);

    scene.setPage(QStringLiteral("p1"));
    scene.setNormalizeCoordinate(QRectF(0, 0, 800, 400));
    QCOMPARE(scene.currentPage()->getNormalizeCoordinate(), QRectF(0, 0, 800, 400));

    fillPage(scene, QStringLiteral("p1"));
    scene.setNormalizeCoordinate(QRectF(0, 0, 1600, 800));
    QCOMPARE(scene.currentPage()->getNormalizeCoordinate(), QRectF(0, 0, 800, 400));
    QCOMPARE(scene.pageNormalizeRect(QStringLiteral("new")), QRectF(0, 0, 1600, 800));
    QVERIFY(scene.pageById(QStringLiteral("new")));
}

void TestScenePages::extent()
{
    DrawScene scene;
    scene.setNormalizeCoordinate(pageRect);
    scene.setPage(QStringLiteral("p1"));
    fillPage(scene, QStringLiteral("p1")); // a3 reaches (310, 110) plus half the pen
    QCOMPARE(scene.shapesExtent(), QPointF(0, 0)); // adding leaves it alone
    scene.recomputeExtent();
    QCOMPARE(scene.shapesExtent(), QPointF(311, 111));

    scene.pointerDown(PointerSourceMouse, 400, 300, 1);
    scene.pointerUp(PointerSourceMouse, 420, 320, 1);
    QCOMPARE(scene.shapesExtent(), QPointF(421, 321));

    scene.undo();
    QCOMPARE(scene.shapesExtent(), QPointF(311, 111));
    scene.eraseShapes({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}, QStringLiteral("p1"), false);
    QCOMPARE(scene.shapesExtent(), QPointF(0, 0));
}

QTEST_MAIN(TestScenePages)
#include "tst_scenepages.moc"
