#include "sysvsegmentprobe.h"

#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

constexpr uint kOtherUser = 65534; // nobody

// The id of the segment behind a key, or -1 when there is none.
int segmentId(const QString &key)
{
    const key_t ipcKey = ::ftok(QFile::encodeName(key).constData(), 'Q');
    return ipcKey == -1 ? -1 : ::shmget(ipcKey, 0, 0);
}

} // namespace

class TestSysVSegmentProbe : public QObject
{
    Q_OBJECT
private slots:
    void makerDecides_data();
    void makerDecides();

private:
    QTemporaryDir m_temp;
};

void TestSysVSegmentProbe::makerDecides_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("afterwards");
    QTest::newRow("none") << "none" << false << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("running") << "running" << false << int(SegmentState::Held) << int(SegmentState::Held);
    QTest::newRow("ended") << "ended" << false << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("killed") << "killed" << false << int(SegmentState::StaleRemoved) << int(SegmentState::Absent);
    // Another user's segment under the same name neither counts nor goes.
    QTest::newRow("another user's, running")
        << "running" << true << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("another user's, killed")
        << "killed" << true << int(SegmentState::Absent) << int(SegmentState::Absent);
}

void TestSysVSegmentProbe::makerDecides()
{
    QFETCH(QString, maker);
    QFETCH(bool, otherUser);
    QFETCH(int, expected);
    QFETCH(int, afterwards);
    if (otherUser && ::geteuid() != 0)
        QSKIP("handing a segment to another user needs root");
    const QString key = m_temp.filePath("updater-segment-" + QString(QTest::currentDataTag()).replace(' ', '-'));

    QProcess holder;
    if (maker != "none") {
        QStringList arguments {key};
        if (otherUser)
            arguments << QString::number(kOtherUser);
        holder.start(QStringLiteral(SEGMENT_HOLDER), arguments);
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine(), QByteArray("ready\n"));
    }
    if (maker == "ended") {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
    } else if (maker == "killed") {
        ::kill(pid_t(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));
    }

    SysVSegmentProbe probe;
    QCOMPARE(int(probe.stateOf(key)), expected);
    QCOMPARE(int(probe.stateOf(key)), afterwards);

    if (otherUser) {
        const int id = segmentId(key);
        QVERIFY(id != -1); // still there, whoever made it
        if (maker == "killed")
            QCOMPARE(::shmctl(id, IPC_RMID, nullptr), 0);
    }
    if (holder.state() == QProcess::Running) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
}

QTEST_GUILESS_MAIN(TestSysVSegmentProbe)
#include "tst_sysvsegmentprobe.moc"
