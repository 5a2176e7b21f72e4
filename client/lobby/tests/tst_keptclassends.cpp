// The class ends kept in each account's waiting folder: bounded, and handed
// out to their own account only, once a run.
#include "keptclassends.h"
#include "log/tavrolog.h"
#include "testdatahome.h"

#include <QtTest>

class TestKeptClassEnds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theOldestDroppedPastTheBound();
    void accountsSharingAFolderKeepTheirOwn();
};

void TestKeptClassEnds::initTestCase()
{
    // Kept to the end of the process: the log writer flushes at exit.
    static TestDataHome home;
    QVERIFY(home.isValid());
    TavroLog::instance()->start();
}

void TestKeptClassEnds::theOldestDroppedPastTheBound()
{
    {
        KeptClassEnds kept;
        std::vector<KeptClassEnds::End> dropped;
        for (int i = 0; i <= KeptClassEnds::kMostKept; ++i) {
            KeptClassEnds::End end {"T1", QStringLiteral("R%1").arg(i)};
            kept.keep(&end, &dropped);
            QVERIFY(end.key != 0);
        }
        QCOMPARE(int(dropped.size()), 1);
        QCOMPARE(dropped.front().roomId, QString("R0"));
    }
    KeptClassEnds next;
    const std::vector<KeptClassEnds::End> ends = next.takeUp("T1");
    QCOMPARE(int(ends.size()), KeptClassEnds::kMostKept);
    QCOMPARE(ends.front().roomId, QString("R1"));
    QCOMPARE(ends.back().roomId, QStringLiteral("R%1").arg(KeptClassEnds::kMostKept));
    QVERIFY(next.takeUp("T1").empty());
    for (const KeptClassEnds::End &end : ends)
        next.remove(end);
}

// "a/b" and "a_b" make one folder name.
void TestKeptClassEnds::accountsSharingAFolderKeepTheirOwn()
{
    QCOMPARE(KeptClassEnds::journalPath("a/b"), KeptClassEnds::journalPath("a_b"));
    {
        KeptClassEnds kept;
        for (const QString &userId : QStringList {"a/b", "a_b"}) {
            KeptClassEnds::End end {userId, "R-" + userId};
            kept.keep(&end, nullptr);
        }
    }
    KeptClassEnds next;
    for (const QString &userId : QStringList {"a_b", "a/b"}) {
        const std::vector<KeptClassEnds::End> ends = next.takeUp(userId);
        QCOMPARE(int(ends.size()), 1);
        QCOMPARE(ends.front().userId, userId);
        QCOMPARE(ends.front().roomId, "R-" + userId);
    }
}

QTEST_MAIN(TestKeptClassEnds)
#include "tst_keptclassends.moc"
