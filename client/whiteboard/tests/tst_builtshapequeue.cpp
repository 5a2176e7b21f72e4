#include "builtshapequeue.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QtTest>

#include <memory>
#include <thread>

namespace {

std::unique_ptr<LogicalShape> stroke(int index)
{
    const QString start = QStringLiteral(R"({"userId":"t1","pageId":"MAINPANEL0","shapeType":288,)"
                                         R"("shapeId":"s%1","penWidth":3,"penColor":"#ff0000","pointIndex":0,)"
                                         R"("x":0.1,"y":0.1,"pressure":1})")
                              .arg(index);
    return std::unique_ptr<LogicalShape>(ShapeDataConverter::fromDrawingStartArg(start, QRectF(0, 0, 100, 100)));
}

} // namespace

class TestBuiltShapeQueue : public QObject
{
    Q_OBJECT
private slots:
    void batchesLeaveTheEventLoopItsTurn_data();
    void batchesLeaveTheEventLoopItsTurn();
    void shapesFromAWorkerArriveInOrder();
};

void TestBuiltShapeQueue::batchesLeaveTheEventLoopItsTurn_data()
{
    QTest::addColumn<int>("budgetMs");
    QTest::addColumn<QStringList>("order");
    // Each shape posts an event; a used-up batch lets it run before the next shape.
    QTest::newRow("spent after every shape") << 0 << QStringList {"s0", "e0", "s1", "e1", "s2", "e2"};
    QTest::newRow("time for all of them") << 60000 << QStringList {"s0", "s1", "s2", "e0", "e1", "e2"};
}

void TestBuiltShapeQueue::batchesLeaveTheEventLoopItsTurn()
{
    QFETCH(int, budgetMs);
    QFETCH(QStringList, order);
    QStringList seen;
    BuiltShapeQueue queue(
        [&seen](std::unique_ptr<LogicalShape> shape) {
            const QString id = shape->id();
            seen << id;
            QMetaObject::invokeMethod(
                qApp, [&seen, id] { seen << QStringLiteral("e%1").arg(id.mid(1)); }, Qt::QueuedConnection);
        },
        budgetMs);
    for (int i = 0; i < 3; ++i)
        queue.push(stroke(i));
    QCOMPARE(queue.pendingCount(), 3);
    QTRY_COMPARE(seen, order);
    QCOMPARE(queue.pendingCount(), 0);
    QVERIFY(queue.longestBatchNs() > 0);
}

void TestBuiltShapeQueue::shapesFromAWorkerArriveInOrder()
{
    QStringList ids;
    BuiltShapeQueue queue(
        [&ids](std::unique_ptr<LogicalShape> shape) {
            QCOMPARE(QThread::currentThread(), qApp->thread());
            ids << shape->id();
        },
        1);
    std::thread worker([&queue] {
        for (int i = 0; i < 200; ++i)
            queue.push(stroke(i));
    });
    worker.join();
    QTRY_COMPARE(ids.size(), 200);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(ids.at(i), QStringLiteral("s%1").arg(i));
}

QTEST_MAIN(TestBuiltShapeQueue)
#include "tst_builtshapequeue.moc"
