// The memory a return of the class freed goes back to the system once the
// return has settled: once per return, however many returns a client has,
// once for returns that come close together, never after the class is gone.
#include "fakeheaprelease.h"
#include "heapreleaseafterreturn.h"

#include <QtTest>

class TestHeapReleaseAfterReturn : public QObject
{
    Q_OBJECT
private slots:
    void onceForEachSettledReturn_data();
    void onceForEachSettledReturn();
    void notBeforeTheReturnSettled();
    void notAfterTheClassIsGone();
    void notOnTheGuiThread();
};

void TestHeapReleaseAfterReturn::onceForEachSettledReturn_data()
{
    QTest::addColumn<int>("settledReturns");
    // Returns that come one after the other, before the event loop runs again.
    QTest::addColumn<int>("returnsTogether");
    QTest::newRow("one return") << 1 << 1;
    QTest::newRow("ten returns") << 10 << 1;
    QTest::newRow("three at once") << 1 << 3;
    QTest::newRow("ten of two at once") << 10 << 2;
}

void TestHeapReleaseAfterReturn::onceForEachSettledReturn()
{
    QFETCH(int, settledReturns);
    QFETCH(int, returnsTogether);
    auto releases = std::make_shared<std::atomic<int>>(0);
    HeapReleaseAfterReturn release(std::make_unique<FakeHeapRelease>(releases), 0);
    for (int settled = 1; settled <= settledReturns; ++settled) {
        for (int i = 0; i < returnsTogether; ++i)
            release.onClassBack();
        QTRY_COMPARE(releases->load(), settled);
    }
    QTest::qWait(50);
    QCOMPARE(releases->load(), settledReturns);
}

void TestHeapReleaseAfterReturn::notBeforeTheReturnSettled()
{
    auto releases = std::make_shared<std::atomic<int>>(0);
    HeapReleaseAfterReturn release(std::make_unique<FakeHeapRelease>(releases), 60000);
    release.onClassBack();
    QTest::qWait(100);
    QCOMPARE(releases->load(), 0);
}

void TestHeapReleaseAfterReturn::notAfterTheClassIsGone()
{
    auto releases = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_unique<HeapReleaseAfterReturn>(std::make_unique<FakeHeapRelease>(releases), 0);
    release->onClassBack();
    release.reset();
    QTest::qWait(50);
    QCOMPARE(releases->load(), 0);
}

// A trim of a large heap takes long enough to stall the class window.
void TestHeapReleaseAfterReturn::notOnTheGuiThread()
{
    class ThreadNoting : public HeapRelease
    {
    public:
        explicit ThreadNoting(std::shared_ptr<std::atomic<QThread *>> thread)
            : m_thread(std::move(thread))
        { }
        void releaseFreed() override { *m_thread = QThread::currentThread(); }

    private:
        std::shared_ptr<std::atomic<QThread *>> m_thread;
    };
    auto thread = std::make_shared<std::atomic<QThread *>>(nullptr);
    HeapReleaseAfterReturn release(std::make_unique<ThreadNoting>(thread), 0);
    release.onClassBack();
    QTRY_VERIFY(thread->load() != nullptr);
    QVERIFY(thread->load() != QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestHeapReleaseAfterReturn)
#include "tst_heapreleaseafterreturn.moc"
