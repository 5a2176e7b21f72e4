#include "pagesaver.h"
#include "scenerecorder.h"
#include "testfiles.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QThread>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Holds the saver's thread inside its first commit until let go.
class Gate
{
public:
    void waitOpen()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_open = false;
};

} // namespace

class TestPageSaver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savesAreWrittenOffTheCallingThread();
    void waitingSavesOfAPageMerge();
    void savesTakenFinishWhenTheSaverGoes();

private:
    QString path(const QString &name) const { return m_board + name; }
    // The page's changed shapes, taken as the panel takes them.
    SaveFolder::PageSnapshot take() { return *m_folder->takeSnapshot(m_page.get()); }
    void addStroke(const QString &id)
    {
        m_page->append(makeStroke(id, m_page->id(), {QPointF(10, 10), QPointF(90, 40)}));
        m_page->logicalShapeById(id)->setIsChanged(true);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_board;
    std::shared_ptr<SaveFolder> m_folder;
    std::unique_ptr<LogicalPage> m_page;
};

void TestPageSaver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_board = m_dir->path() + "/";
    m_folder = std::make_shared<SaveFolder>();
    m_folder->setFolder(m_board);
    m_page = std::make_unique<LogicalPage>(QStringLiteral("p1"));
}

void TestPageSaver::savesAreWrittenOffTheCallingThread()
{
    std::mutex mutex;
    QThread *writer = nullptr;
    m_folder->setCommitCheck([&](const QString &) {
        const std::lock_guard<std::mutex> lock(mutex);
        writer = QThread::currentThread();
        return true;
    });
    PageSaver saver(m_folder);
    QList<QThread *> answeredOn;
    connect(&saver, &PageSaver::written, this, [&](const SaveFolder::Outcome &outcome) {
        QVERIFY(outcome.landed);
        answeredOn << QThread::currentThread();
    });
    addStroke("s1");
    saver.save(take());
    // The answer comes back on the thread that asked, through its event loop.
    QTRY_COMPARE(answeredOn, QList<QThread *>({QThread::currentThread()}));
    const std::lock_guard<std::mutex> lock(mutex);
    QVERIFY(writer);
    QVERIFY(writer != QThread::currentThread());
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1"));
}

void TestPageSaver::waitingSavesOfAPageMerge()
{
    Gate gate;
    QStringList committed;
    m_folder->setCommitCheck([&](const QString &target) {
        if (committed.isEmpty())
            gate.waitOpen();
        committed << QFileInfo(target).fileName();
        return true;
    });
    PageSaver saver(m_folder);
    QList<int> requests;
    connect(&saver, &PageSaver::written, this, [&](const SaveFolder::Outcome &outcome, int count) {
        QVERIFY(outcome.landed);
        requests << count;
    });
    addStroke("s1");
    saver.save(take());
    gate.waitUntilHeld();
    // Three saves while the first is written: one write, as if each had been
    // written in turn (s2 leaves the page and comes back last).
    addStroke("s2");
    saver.save(take());
    m_page->logicalShapeById("s1")->appendPoint(200, 200);
    addStroke("s3");
    LogicalShape *s2 = m_page->logicalShapeById("s2");
    m_page->remove("s2");
    saver.save(take());
    m_page->append(s2);
    s2->setIsChanged(true);
    saver.save(take());
    gate.open();
    saver.flush();

    QCOMPARE(requests, QList<int>({1, 3}));
    QCOMPARE(committed, QStringList({"s1.json", "p1.data", "s2.json", "s1.json", "s3.json", "p1.data"}));
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1,s3,s2"));
    QCOMPARE(readTestFile(path("s1.json")), ShapeDataConverter::toByteArray(m_page->logicalShapeById("s1")));
}

void TestPageSaver::savesTakenFinishWhenTheSaverGoes()
{
    {
        PageSaver saver(m_folder);
        for (const char *id : {"s1", "s2", "s3"}) {
            addStroke(id);
            saver.save(take());
        }
    }
    QCOMPARE(readTestFile(path("p1.data")), QByteArray("s1,s2,s3"));
    QCOMPARE(testFolderEntries(m_board), QStringList({"p1.data", "s1.json", "s2.json", "s3.json"}));
}

QTEST_MAIN(TestPageSaver)
#include "tst_pagesaver.moc"
