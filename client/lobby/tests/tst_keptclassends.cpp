// The class ends kept in each account's waiting folder: bounded, handed out
// to their own account only, once a run, and only while their class can
// still run.
#include "keptclassends.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "session/apppaths.h"
#include "session/recordjournal.h"
#include "testdatahome.h"

#include <QtTest>

class TestKeptClassEnds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theOldestDroppedPastTheBound();
    void accountsSharingAFolderKeepTheirOwn();
    void onlyThoseWhoseClassCanStillRunGo_data();
    void onlyThoseWhoseClassCanStillRunGo();
    void aLargeJournalIsTakenUpInOneGo_data();
    void aLargeJournalIsTakenUpInOneGo();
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

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
} // namespace

void TestKeptClassEnds::onlyThoseWhoseClassCanStillRunGo_data()
{
    QTest::addColumn<qint64>("askedAgoMs"); // kNoTime: kept by an earlier version, without a time
    QTest::addColumn<qint64>("classEndsInMs"); // from the take-up; 0: not known
    // Kept by an earlier version with the class's end as it read the
    // lesson's times, in this machine's zone.
    QTest::addColumn<bool>("zoneRead");
    QTest::addColumn<QString>("why"); // of one set aside, as logged; empty: sent
    const qint64 day = KeptClassEnds::kLongestKeptMs;
    const qint64 slack = KeptClassEnds::kClockSlackMs;
    const QString none;
    QTest::newRow("asked a minute ago") << kMinuteMs << qint64(0) << false << none;
    QTest::newRow("asked a day ago, less a minute") << day - kMinuteMs << qint64(0) << false << none;
    QTest::newRow("asked a day and a minute ago") << day + kMinuteMs << qint64(0) << false << "more than a day ago";
    QTest::newRow("its class runs an hour more") << kHourMs << kHourMs << false << none;
    QTest::newRow("its class over within the clocks' slack") << kHourMs << -(slack - kMinuteMs) << false << none;
    QTest::newRow("its class over past the clocks' slack")
        << kHourMs << -(slack + kMinuteMs) << false << "for a class that could run only until";
    QTest::newRow("its class past its end when asked")
        << kMinuteMs << -(slack + kMinuteMs) << false << "for a class that could run only until";
    QTest::newRow("asked within the slack ahead (the clock set back a little)")
        << -kMinuteMs << qint64(0) << false << none;
    QTest::newRow("asked an hour ahead (the clock set back)")
        << -kHourMs << qint64(0) << false << "its age is not known";
    QTest::newRow("kept without a time") << kNoTime << qint64(0) << false << "without the time it was asked";
    QTest::newRow("kept with its class's end read in this machine's zone")
        << kMinuteMs << kHourMs << true << "read in this machine's zone";
}

// An end kept past its class would end the room's next lesson: at the
// take-up it goes only while its class can still run; otherwise it is set
// aside beside the journal, logged, and not kept any more.
void TestKeptClassEnds::onlyThoseWhoseClassCanStillRunGo()
{
    QFETCH(qint64, askedAgoMs);
    QFETCH(qint64, classEndsInMs);
    QFETCH(bool, zoneRead);
    QFETCH(QString, why);
    const bool sent = why.isEmpty();
    const QString account = "T-age";
    QDir(userWaitingDir(account)).removeRecursively();
    const QString path = KeptClassEnds::journalPath(account);
    const qint64 takeUpMs = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch();
    if (askedAgoMs == kNoTime) {
        RecordJournal journal(path);
        journal.put(1, R"({"roomId":"R1","userId":"T-age"})");
    } else if (zoneRead) {
        RecordJournal journal(path);
        journal.put(1,
                    QStringLiteral(R"({"roomId":"R1","userId":"T-age","askedAt":%1,"classEndsBy":%2})")
                        .arg(takeUpMs - askedAgoMs)
                        .arg(takeUpMs + classEndsInMs)
                        .toUtf8());
    } else {
        KeptClassEnds kept([&] { return takeUpMs - askedAgoMs; });
        KeptClassEnds::End end {account, "R1"};
        if (classEndsInMs != 0)
            end.classLeftMs = askedAgoMs + classEndsInMs;
        kept.keep(&end, nullptr);
        QVERIFY(end.key != 0);
    }

    std::vector<KeptClassEnds::End> ends;
    const QStringList logged = loggedLines([&] {
        KeptClassEnds next([&] { return takeUpMs; });
        ends = next.takeUp(account);
    });
    QCOMPARE(int(ends.size()), sent ? 1 : 0);
    const QStringList told = logged.filter("the end of the class of room R1 asked by T-age is not reported");
    QCOMPARE(told.size(), sent ? 0 : 1);
    if (!sent)
        QVERIFY2(told.front().contains(why), qPrintable(told.front()));
    QFile aside(path + ".aside");
    QCOMPARE(aside.exists(), !sent);
    if (!sent) {
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QVERIFY(aside.readAll().contains("R1"));
        QVERIFY(RecordJournal(path).takeKept().empty());
    } else {
        QCOMPARE(ends.front().roomId, QString("R1"));
        QCOMPARE(ends.front().askedAtMs, takeUpMs - askedAgoMs);
        const std::optional<qint64> left
            = classEndsInMs == 0 ? std::nullopt : std::optional<qint64>(askedAgoMs + classEndsInMs);
        QVERIFY(ends.front().classLeftMs == left);
    }
}

void TestKeptClassEnds::aLargeJournalIsTakenUpInOneGo_data()
{
    QTest::addColumn<bool>("classEnds"); // else records that are no class end
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("handedOut");
    QTest::addColumn<QString>("told"); // the one line that tells what became of the rest

    QTest::newRow("records no class end") << false << 5000 << 0 << "5000 records of";
    QTest::newRow("more class ends than are kept")
        << true << KeptClassEnds::kMostKept + 5000 << int(KeptClassEnds::kMostKept) << "the oldest 5000,";
}

// A file another run left, whatever it holds, costs the take-up one log line
// and one batch of writes, not one of each per record.
void TestKeptClassEnds::aLargeJournalIsTakenUpInOneGo()
{
    QFETCH(bool, classEnds);
    QFETCH(int, count);
    QFETCH(int, handedOut);
    QFETCH(QString, told);
    const QString account = "T-many";
    QDir(userWaitingDir(account)).removeRecursively();
    const QString path = KeptClassEnds::journalPath(account);
    const qint64 takeUpMs = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch();
    {
        RecordJournal journal(path);
        for (int key = 1; key <= count; ++key) {
            const QString end = QStringLiteral(R"({"roomId":"R%1","userId":"T-many","askedAt":%2})")
                                    .arg(key)
                                    .arg(takeUpMs - kMinuteMs);
            journal.put(quint64(key), classEnds ? end.toUtf8() : QByteArray("no class end"));
        }
    }

    std::vector<KeptClassEnds::End> ends;
    const QStringList logged = loggedLines([&] {
        KeptClassEnds next([&] { return takeUpMs; });
        ends = next.takeUp(account);
    });
    QCOMPARE(int(ends.size()), handedOut);
    QCOMPARE(logged.filter(told).size(), 1);
    // The journal's own line of what it kept, and that one.
    QVERIFY2(logged.size() <= 2, qPrintable(logged.join('\n').left(2000)));
    QVERIFY(QFileInfo(path + ".aside").size() <= RecordJournal::kMaxAsideBytes);
    QCOMPARE(int(RecordJournal(path).takeKept().size()), handedOut);
}

QTEST_MAIN(TestKeptClassEnds)
#include "tst_keptclassends.moc"
