#include "sysvsegmentprobe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

class TestSysVSegmentProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void makerDecides_data();
    void makerDecides();

private:
    QTemporaryDir m_temp;
};

void TestSysVSegmentProbe::initTestCase()
{
    // QSharedMemory keeps its key files in the temporary folder.
    qputenv("TMPDIR", m_temp.path().toUtf8());
}

void TestSysVSegmentProbe::makerDecides_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("afterwards");
    QTest::newRow("none") << "none" << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("running") << "running" << int(SegmentState::Held) << int(SegmentState::Held);
    QTest::newRow("ended") << "ended" << int(SegmentState::Absent) << int(SegmentState::Absent);
    QTest::newRow("killed") << "killed" << int(SegmentState::StaleRemoved) << int(SegmentState::Absent);
}

void TestSysVSegmentProbe::makerDecides()
{
    QFETCH(QString, maker);
    QFETCH(int, expected);
    QFETCH(int, afterwards);
    const QString key = "updater-segment-" + maker;

    QProcess holder;
    if (maker != "none") {
        holder.start(QStringLiteral(SEGMENT_HOLDER), {key});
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

    if (holder.state() == QProcess::Running) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
}

QTEST_GUILESS_MAIN(TestSysVSegmentProbe)
#include "tst_sysvsegmentprobe.moc"
