// Boards whose fetches build their shapes off the GUI thread while the GUI
// thread lays what they built, draws, and makes and deletes items of its
// own. Whatever the jobs build or drop must touch nothing that the GUI
// thread's items share: in Qt 5 an item's data lives in one process-wide
// table without a lock, which every item's destructor writes too. Run under
// ThreadSanitizer as well as plainly; a job that touches the table crashes
// or hangs the plain run within a few rounds.
#include "boardharness.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>

#include <QDeadlineTimer>
#include <QGraphicsRectItem>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Copies of one drawn record under ids of their own.
QList<QPair<QString, QByteArray>> copies(const QByteArray &record, const QString &id, const QString &prefix, int count)
{
    QList<QPair<QString, QByteArray>> records;
    for (int i = 0; i < count; ++i) {
        const QString copyId = prefix + QString::number(i);
        QByteArray copy = record;
        copy.replace(id.toUtf8(), copyId.toUtf8());
        records << qMakePair(copyId, copy);
    }
    return records;
}

// Items of the GUI thread's own that use the item table: each one made,
// given data and deleted again, the table growing and shrinking as it goes.
void churnItemData(int rounds)
{
    std::vector<std::unique_ptr<QGraphicsRectItem>> items;
    for (int i = 0; i < rounds; ++i) {
        items.push_back(std::make_unique<QGraphicsRectItem>(0, 0, 1, 1));
        items.back()->setData(0, i);
    }
    items.clear();
}

} // namespace

class TestBoardFetchThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { startTestLog(); }
    void fetchesBuildWhileTheGuiThreadChangesItems();
};

void TestBoardFetchThreads::fetchesBuildWhileTheGuiThreadChangesItems()
{
    BoardHarness harness;
    QVERIFY(harness.isJoined());
    BoardSide &student = harness.student();
    const int jobs = 4;
    std::vector<Board *> boards;
    for (int i = 0; i < jobs; ++i)
        boards.push_back(&student.addBoard(WritingSynchronizer::MainPanel));
    // Half the answer is the student's own: a board that has its file
    // already lays the answer in place and drops those where it built them.
    Board &teacherBoard = harness.teacher().addBoard(WritingSynchronizer::MainPanel);
    const QString teachers = teacherBoard.drawStrokes({100}).first();
    const QString own = boards.front()->drawStrokes({300}).first();
    QList<QPair<QString, QByteArray>> answer = copies(teacherBoard.record(teachers), teachers, "t", 600)
        + copies(boards.front()->record(own), own, "o", 600);
    QVERIFY(harness.settle());

    for (int round = 0; round < 6; ++round) {
        for (Board *board : boards) {
            board->sync->reSync();
            QVERIFY(student.store.answerFetch(true, fetchAnswer(answer)));
        }
        QDeadlineTimer deadline(120000);
        const auto laying = [&] {
            for (Board *board : boards) {
                if (board->sync->isLayingBack())
                    return true;
            }
            return false;
        };
        while (laying() && !deadline.hasExpired()) {
            churnItemData(200);
            boards[round % jobs]->drawStrokes({500.0 + round});
            QCoreApplication::processEvents();
        }
        QVERIFY2(!laying(), "the fetched shapes were not laid within two minutes");
        for (Board *board : boards) {
            const QStringList shown = board->panel->getShapeIds();
            for (const auto &[id, record] : answer) {
                // The student's own are kept as they lie once the file is there.
                if (round == 0 || id.startsWith('t'))
                    QVERIFY2(shown.contains(id), qPrintable(id + " is not shown"));
            }
        }
    }
}

QTEST_MAIN(TestBoardFetchThreads)
#include "tst_boardfetchthreads.moc"
