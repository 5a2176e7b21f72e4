#include "linuxsysprobe.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<MachineTimes>)
Q_DECLARE_METATYPE(std::optional<MemoryFigures>)

class TestLinuxSysProbe : public QObject
{
    Q_OBJECT
private slots:
    void figuresAreSane();
    void loadCountersMove();
    void diskOfMissingFolderIsItsParents();
    void procStat_data();
    void procStat();
    void memInfo_data();
    void memInfo();
    void osRelease_data();
    void osRelease();
    void kernelRelease_data();
    void kernelRelease();
    void openGLFlags_data();
    void openGLFlags();
    void openGLFollowsContextCreation();
};

void TestLinuxSysProbe::figuresAreSane()
{
    LinuxSysProbe probe;
    QVERIFY(probe.processorCount() >= 1);
    const auto memory = probe.memory();
    QVERIFY(memory);
    QVERIFY(memory->totalBytes >= (64ull << 20));
    QVERIFY(memory->availableBytes > 0);
    QVERIFY(memory->availableBytes <= memory->totalBytes);
    const auto resident = probe.processMemoryBytes();
    QVERIFY(resident);
    QVERIFY(*resident > (1ull << 20));
    QVERIFY(*resident < memory->totalBytes);
    const auto disk = probe.diskFreeBytes(QDir::tempPath());
    QVERIFY(disk);
    QVERIFY(*disk > 0);
    const auto version = probe.kernelVersion();
    QVERIFY(version);
    QVERIFY(version->major >= 3);
    QVERIFY(!probe.hostName().isEmpty());
    QVERIFY(!probe.productVersion().isEmpty());
}

void TestLinuxSysProbe::loadCountersMove()
{
    LinuxSysProbe probe;
    const auto machineBefore = probe.machineTimes();
    const auto cpuBefore = probe.processCpuTime();
    const quint64 clockBefore = probe.clockNow();
    QVERIFY(machineBefore && cpuBefore);
    QVERIFY(machineBefore->kernel >= machineBefore->idle);

    // Burn some CPU so the process and machine counters must advance.
    QElapsedTimer timer;
    timer.start();
    volatile quint64 sink = 0;
    while (timer.elapsed() < 120)
        sink = sink + 1;

    const auto machineAfter = probe.machineTimes();
    const auto cpuAfter = probe.processCpuTime();
    const quint64 clockAfter = probe.clockNow();
    QVERIFY(machineAfter && cpuAfter);
    QVERIFY(*cpuAfter > *cpuBefore);
    // Process time cannot outrun the clock by more than the processor count.
    QVERIFY(*cpuAfter - *cpuBefore <= (clockAfter - clockBefore) * quint64(probe.processorCount()));
    QVERIFY(clockAfter - clockBefore >= 1000000); // at least 100 ms in 100-ns units
    QVERIFY(machineAfter->user + machineAfter->kernel > machineBefore->user + machineBefore->kernel);
    QVERIFY(machineAfter->idle >= machineBefore->idle);
}

void TestLinuxSysProbe::diskOfMissingFolderIsItsParents()
{
    QTemporaryDir dir;
    LinuxSysProbe probe;
    const auto missing = probe.diskFreeBytes(dir.path() + "/not/yet/made");
    const auto existing = probe.diskFreeBytes(dir.path());
    QVERIFY(missing && existing);
    // Same volume; other processes may write in between, so allow some slack.
    QVERIFY(qAbs(qint64(*missing) - qint64(*existing)) < (qint64(64) << 20));
}

void TestLinuxSysProbe::procStat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<long>("ticksPerSecond");
    QTest::addColumn<std::optional<MachineTimes>>("expected");
    // 100 ticks a second: one tick is 100000 units of 100 ns.
    QTest::newRow("full line") << QByteArray("cpu  10 2 30 400 5 6 7 8 0 0\ncpu0 1 2 3 4\n") << 100L
                               << std::optional<MachineTimes>(
                                      MachineTimes {405 * 100000ull, (30 + 6 + 7 + 405) * 100000ull, 12 * 100000ull});
    QTest::newRow("old four fields") << QByteArray("cpu 1 0 1 8\n") << 100L
                                     << std::optional<MachineTimes>(MachineTimes {800000, 900000, 100000});
    QTest::newRow("per-cpu only") << QByteArray("cpu0 1 2 3 4\n") << 100L << std::optional<MachineTimes>();
    QTest::newRow("garbage field") << QByteArray("cpu 1 x 3 4\n") << 100L << std::optional<MachineTimes>();
    QTest::newRow("empty") << QByteArray() << 100L << std::optional<MachineTimes>();
    QTest::newRow("no tick rate") << QByteArray("cpu 1 0 1 8\n") << 0L << std::optional<MachineTimes>();
}

void TestLinuxSysProbe::procStat()
{
    QFETCH(QByteArray, text);
    QFETCH(long, ticksPerSecond);
    QFETCH(std::optional<MachineTimes>, expected);
    const auto times = LinuxSysProbe::parseProcStat(text, ticksPerSecond);
    QCOMPARE(bool(times), bool(expected));
    if (!expected)
        return;
    QCOMPARE(times->idle, expected->idle);
    QCOMPARE(times->kernel, expected->kernel);
    QCOMPARE(times->user, expected->user);
}

void TestLinuxSysProbe::memInfo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<MemoryFigures>>("expected");
    QTest::newRow("available") << QByteArray("MemTotal:       16384 kB\nMemFree:  100 kB\nMemAvailable:    8192 kB\n")
                               << std::optional<MemoryFigures>(MemoryFigures {16384ull * 1024, 8192ull * 1024});
    QTest::newRow("free only") << QByteArray("MemTotal: 2048 kB\nMemFree: 1024 kB\n")
                               << std::optional<MemoryFigures>(MemoryFigures {2048ull * 1024, 1024ull * 1024});
    QTest::newRow("no total") << QByteArray("MemFree: 1024 kB\n") << std::optional<MemoryFigures>();
    QTest::newRow("prefix is not the key")
        << QByteArray("MemTotalX: 5 kB\nMemFree: 1 kB\n") << std::optional<MemoryFigures>();
}

void TestLinuxSysProbe::memInfo()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<MemoryFigures>, expected);
    const auto memory = LinuxSysProbe::parseMemInfo(text);
    QCOMPARE(bool(memory), bool(expected));
    if (!expected)
        return;
    QCOMPARE(memory->totalBytes, expected->totalBytes);
    QCOMPARE(memory->availableBytes, expected->availableBytes);
}

void TestLinuxSysProbe::osRelease_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("release");
    QTest::newRow("numbered") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
                                            "GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n")
                              << "12";
    // A rolling release names itself but no version: never "unusual".
    QTest::newRow("rolling") << QByteArray(
        "NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n")
                             << "Arch Linux";
    QTest::newRow("empty version, quoted name")
        << QByteArray("VERSION_ID=\nPRETTY_NAME='Gentoo \\'Linux\\''\n") << "Gentoo 'Linux'";
    QTest::newRow("unquoted, comments, spaces") << QByteArray("# made by hand\n  VERSION_ID=3.19.1  \n") << "3.19.1";
    // Nothing to name the release by: the warning stays.
    QTest::newRow("names nothing") << QByteArray("ID=custom\nNAME=\nVERSION=\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestLinuxSysProbe::osRelease()
{
    QFETCH(QByteArray, text);
    QTEST(LinuxSysProbe::parseOsRelease(text), "release");
}

void TestLinuxSysProbe::kernelRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::newRow("debian") << "6.1.0-18-amd64" << true << 6 << 1 << 0;
    QTest::newRow("three parts") << "5.15.133+" << true << 5 << 15 << 133;
    QTest::newRow("two parts") << "4.19" << true << 4 << 19 << 0;
    QTest::newRow("not a version") << "custom" << false << 0 << 0 << 0;
}

void TestLinuxSysProbe::kernelRelease()
{
    QFETCH(QString, release);
    QFETCH(bool, ok);
    const auto version = LinuxSysProbe::parseKernelRelease(release);
    QCOMPARE(bool(version), ok);
    if (!ok)
        return;
    QTEST(version->major, "major");
    QTEST(version->minor, "minor");
    QTEST(version->build, "build");
}

void TestLinuxSysProbe::openGLFlags_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("isEs");
    QTest::addColumn<int>("flags");
    QTest::newRow("1.4") << 1 << 4 << false << 0x0f;
    QTest::newRow("2.0 passes the 0x20 floor") << 2 << 0 << false << 0x3f;
    QTest::newRow("3.3") << 3 << 3 << false << 0xf07f;
    QTest::newRow("4.5 caps at 4.3") << 4 << 5 << false << 0xff07f;
    QTest::newRow("es 3.0") << 3 << 0 << true << 0x800;
    QTest::newRow("es 1.0") << 1 << 0 << true << 0x80;
    QTest::newRow("none") << 0 << 0 << false << 0;
}

void TestLinuxSysProbe::openGLFlags()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, isEs);
    QTEST(LinuxSysProbe::openGLFlagsFor(major, minor, isEs), "flags");
}

void TestLinuxSysProbe::openGLFollowsContextCreation()
{
    // Headless platforms usually make no context; a display with a driver does.
    QOpenGLContext context;
    const auto flags = LinuxSysProbe().openGLVersionFlags();
    QCOMPARE(bool(flags), context.create());
    if (flags)
        QVERIFY(*flags >= 0x1);
}

QTEST_MAIN(TestLinuxSysProbe)
#include "tst_linuxsysprobe.moc"
