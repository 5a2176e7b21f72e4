/*
 * Tests the machine facts, memory and disk figures and CPU percentages that tavroGetSysInfo works
 * out from a probe. Most tests build a Fixture, whose object holds a fake probe while the test
 * keeps a pointer to it; values set before construction supply the facts, and values changed
 * afterwards show which results are read again. The CPU tests feed successive counter readings, as
 * a percentage is measured against a reading kept from before. The last test asks the shared
 * instance about the machine it runs on, so it checks ranges and consistency rather than exact
 * values.
 */
#include "fakesysprobe.h"
#include "session/apppaths.h"
#include "system/tavrogetsysinfo.h"
#include "testdatahome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

// One state of the probe for a process CPU step: processor time used so far and the clock at that
// moment. Both count in the same unit, since a gain of 1000 in each stands for one processor fully
// used.
struct ProcessReading
{
    quint64 cpu;
    quint64 clock;
};
// Data columns travel in a QVariant, so their types must be known to the meta-type system.
// Declaring the element type also covers QVector<ProcessReading>.
Q_DECLARE_METATYPE(ProcessReading)
Q_DECLARE_METATYPE(MachineTimes)
Q_DECLARE_METATYPE(FakeSysProbe::Values)

namespace {

// A system information object over a fake probe the test keeps a hand on.
struct Fixture
{
    explicit Fixture(const FakeSysProbe::Values &values = FakeSysProbe::Values())
    {
        auto fake = std::make_unique<FakeSysProbe>();
        fake->values = values;
        // The plain pointer has to be taken before the move below empties fake. It does not own
        // the probe and is good for as long as info lives.
        probe = fake.get();
        info = std::make_unique<tavroGetSysInfo>(std::move(fake));
    }
    FakeSysProbe *probe = nullptr;
    std::unique_ptr<tavroGetSysInfo> info;
};

QString availableResolution()
{
    // Asked at run time, because the size depends on the screen the tests run under.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QStringLiteral("%1*%2").arg(area.width()).arg(area.height());
}

} // namespace

class TestTavroGetSysInfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void summaryFromFakeProbe();
    void facts_data();
    void facts();
    void figuresFromProbe();
    void systemCpu_data();
    void systemCpu();
    void zeroTotalKeepsPreviousReading();
    void processCpu_data();
    void processCpu();
    void linuxInstanceIsConsistent();
};

void TestTavroGetSysInfo::initTestCase()
{
    // Static, so that the data folder set up here outlives this function and is still in place for
    // the tests that follow.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
}

void TestTavroGetSysInfo::summaryFromFakeProbe()
{
    FakeSysProbe::Values values;
    // The %1 in the name would be replaced if the summary were put together by chained
    // QString::arg() calls.
    values.processorName = "Fake CPU 100%1";
    // Total first, then available, each with some bytes over a whole megabyte that the summary
    // cuts off. The summary shows them the other way round, as 3000MB/8192MB.
    values.memory = MemoryFigures {(8192ull << 20) + 12345, (3000ull << 20) + 999};
    values.productVersion = "10";
    values.productName = "Fake OS Pro";
    values.servicePack = "Service Pack 1";
    values.is64BitSystem = true;
    // The summary shows the low 16 bits of the build number: 0x12345 & 0xffff is 0x2345, which is
    // 9029.
    values.kernelVersion = OsVersion {10, 0, 0x12345};
    values.openGLVersionFlags = 0x7f;
    values.hostName = "desk-7";
    // The first two are passed over, one as IPv6 and one as loopback. The third is the first
    // usable IPv4 address and is taken, so the fourth does not appear.
    values.hostAddresses
        = {QHostAddress("fe80::1"), QHostAddress("127.0.1.1"), QHostAddress("192.168.3.7"), QHostAddress("10.0.0.2")};
    values.primaryHardwareAddress = "00:1A:2B:3C:4D:5E";
    Fixture f(values);

    const QString expected = "CPUType:Fake CPU 100%1\tMemorySize:3000MB/8192MB\tSystemName:10\t"
                             "SystemArchitecture:x64\tSystemVerion:10.0.9029\tSystemVersionName:Fake OS Pro\t"
                             "SystemSPVersion:Service Pack 1\tHostName:desk-7\tIP:192.168.3.7\tResolution:"
        + availableResolution() + "\tOpenGLVer:127\tMacAddress:001A2B3C4D5E";
    QCOMPARE(f.info->summary(), expected);
    QCOMPARE(f.info->hostAndIp(), QString("desk-7(192.168.3.7)"));
    QCOMPARE(f.info->macAddress(), QString("001A2B3C4D5E"));
    QCOMPARE(f.info->systemName(), QString("10"));

    // Only the OpenGL text follows the machine after construction.
    f.probe->values.openGLVersionFlags = std::nullopt;
    f.probe->values.hostName = "other";
    QVERIFY(f.info->summary().contains("\tOpenGLVer:Unsupported\t"));
    QCOMPARE(f.info->fact(tavroGetSysInfo::HostName), QString("desk-7"));
}

void TestTavroGetSysInfo::facts_data()
{
    QTest::addColumn<FakeSysProbe::Values>("values");
    QTest::addColumn<int>("fact");
    QTest::addColumn<QString>("text");

    FakeSysProbe::Values v;
    v.hostAddresses = {QHostAddress("::1"), QHostAddress("127.0.0.1"), QHostAddress("2001:db8::5")};
    QTest::newRow("only loopback and IPv6: no IP") << v << int(tavroGetSysInfo::IP) << QString();
    v.hostAddresses = {};
    QTest::newRow("failed lookup: no IP") << v << int(tavroGetSysInfo::IP) << QString();

    // Starting again from the defaults keeps the change of one case out of the next.
    v = {};
    // An unknown version gives an error text, whereas unknown memory, interface or processor name
    // gives an empty one.
    v.kernelVersion = std::nullopt;
    QTest::newRow("version unknown") << v << int(tavroGetSysInfo::SystemVerion) << QString("Get Error");
    v = {};
    v.is64BitSystem = false;
    QTest::newRow("32-bit system") << v << int(tavroGetSysInfo::SystemArchitecture) << QString("x86");
    v = {};
    v.memory = std::nullopt;
    QTest::newRow("memory unknown") << v << int(tavroGetSysInfo::MemorySize) << QString();
    v = {};
    v.primaryHardwareAddress = QString();
    QTest::newRow("no interface") << v << int(tavroGetSysInfo::MacAddress) << QString();
    v = {};
    v.processorName = QString();
    QTest::newRow("unnamed processor") << v << int(tavroGetSysInfo::CPUType) << QString();
}

void TestTavroGetSysInfo::facts()
{
    QFETCH(FakeSysProbe::Values, values);
    QFETCH(int, fact);
    Fixture f(values);
    QTEST(f.info->fact(tavroGetSysInfo::Fact(fact)), "text");
    // Without an address the brackets remain, with nothing between them. The host name comes from
    // the default values of the fake probe.
    if (fact == tavroGetSysInfo::IP)
        QCOMPARE(f.info->hostAndIp(), QString("fakehost()"));
}

void TestTavroGetSysInfo::figuresFromProbe()
{
    FakeSysProbe::Values values;
    // Half a megabyte above 4096 MB here, and one byte below 2048 MB for the disk: both are
    // rounded down, to 4096 and 2047.
    values.memory = MemoryFigures {(4096ull << 20) + (1 << 19), 1023ull << 20};
    values.diskFreeBytes = (2048ull << 20) - 1;
    values.processMemoryBytes = 300ull << 20;
    values.openGLVersionFlags = std::nullopt;
    Fixture f(values);
    QCOMPARE(f.info->totalMemoryMB(), 4096);
    QCOMPARE(f.info->availableMemoryMB(), 1023);
    QCOMPARE(f.info->diskFreeMB(), qint64(2047));
    // Exactly one query, for the data folder: construction asks nothing about the disk.
    QCOMPARE(f.probe->diskQueries, QStringList {appDataDir()});
    QCOMPARE(f.info->processMemoryMB(), 300);
    // As a number, an unknown OpenGL version is 0; the summary has a word for it instead.
    QCOMPARE(f.info->openGLVersionFlags(), 0);
    QCOMPARE(f.info->screenSize(), QGuiApplication::primaryScreen()->geometry().size());

    // Figures are read live, not kept from construction.
    f.probe->values.memory = MemoryFigures {2048ull << 20, 512ull << 20};
    f.probe->values.diskFreeBytes = std::nullopt;
    QCOMPARE(f.info->totalMemoryMB(), 2048);
    QCOMPARE(f.info->availableMemoryMB(), 512);
    QCOMPARE(f.info->diskFreeMB(), qint64(0));
}

void TestTavroGetSysInfo::systemCpu_data()
{
    QTest::addColumn<MachineTimes>("first");
    QTest::addColumn<MachineTimes>("second");
    QTest::addColumn<int>("percent");
    // kernel includes idle
    const MachineTimes start {1000, 3000, 2000};
    // Kernel gains 800 and user 200, so the total is 1000; 750 of it is idle, which leaves 250, or
    // 25%.
    QTest::newRow("quarter busy") << start << MachineTimes {1000 + 750, 3000 + 800, 2000 + 200} << 25;
    QTest::newRow("all idle") << start << MachineTimes {1000 + 500, 3000 + 500, 2000} << 0;
    QTest::newRow("all busy") << start << MachineTimes {1000, 3000 + 300, 2000 + 700} << 100;
    // The total gains 3 and idle 1: two thirds is 66.67%, given as 66.
    QTest::newRow("truncated, not rounded") << start << MachineTimes {1000 + 1, 3000 + 2, 2000 + 1} << 66;
    QTest::newRow("no time passed") << start << start << 0;
    QTest::newRow("counters went back") << start << MachineTimes {10, 30, 20} << 0;
    // Idle gains 900 while the total gains 100, so the busy part would be negative; the result is
    // held at 0.
    QTest::newRow("idle beyond total") << start << MachineTimes {1000 + 900, 3000 + 100, 2000} << 0;
    // The total gains 2^32 and idle 2^31. A difference kept in 32 bits would lose the whole total
    // and could not give 50.
    QTest::newRow("past 32 bits") << MachineTimes {0xffffffffull, 0x1ffffffffull, 0}
                                  << MachineTimes {0xffffffffull + 0x80000000ull, 0x1ffffffffull + 0x100000000ull, 0}
                                  << 50;
}

void TestTavroGetSysInfo::systemCpu()
{
    QFETCH(MachineTimes, first);
    QFETCH(MachineTimes, second);
    FakeSysProbe::Values values;
    values.machineTimes = first; // read once at construction
    Fixture f(values);
    // Changed after construction, so that the call below measures from first to second.
    f.probe->values.machineTimes = second;
    QTEST(f.info->systemCpuUsage(), "percent");
}

void TestTavroGetSysInfo::zeroTotalKeepsPreviousReading()
{
    FakeSysProbe::Values values;
    values.machineTimes = MachineTimes {100, 300, 200};
    Fixture f(values);
    // Idle moved but no total time passed: nothing is stored, so the next
    // reading is still measured from construction.
    f.probe->values.machineTimes = MachineTimes {150, 300, 200};
    QCOMPARE(f.info->systemCpuUsage(), 0);
    // Measured from {100, 300, 200}, the total grew by 200 and idle by 50: 150 of 200 is 75. Had
    // the reading in between been stored, idle would not have grown and the result would be 100.
    f.probe->values.machineTimes = MachineTimes {150, 400, 300};
    QCOMPARE(f.info->systemCpuUsage(), 75);
    f.probe->values.machineTimes = std::nullopt;
    QCOMPARE(f.info->systemCpuUsage(), 0);
}

void TestTavroGetSysInfo::processCpu_data()
{
    QTest::addColumn<int>("processors");
    QTest::addColumn<QVector<ProcessReading>>("readings");
    QTest::addColumn<QVector<int>>("percents");
    using R = QVector<ProcessReading>;
    using P = QVector<int>;
    QTest::newRow("first call only reads") << 1 << R {{5000, 1000}} << P {0};
    // 1000 of processor time in 1000 of clock time fills one processor, which is 50% of two.
    QTest::newRow("one of two processors busy") << 2 << R {{0, 0}, {1000, 1000}} << P {0, 50};
    // 333 of 1000 is 33.3%, given as 33, and 335 of 1000 is 33.5%, given as 34. The system figure,
    // by contrast, is truncated.
    QTest::newRow("rounded to nearest") << 1 << R {{0, 10}, {333, 1010}, {333 + 335, 2010}} << P {0, 33, 34};
    // The middle reading is not stored. The last one is measured from {100, 500}: 500 of 1000 is
    // 50, while from 300 it would be 30.
    QTest::newRow("no time passed keeps the reading") << 1 << R {{100, 500}, {300, 500}, {600, 1500}} << P {0, 0, 50};
    // Here the middle reading does replace the first. From {200, 400}, 500 of 1000 is 50; from
    // {100, 500} it would be 600 of 900, or 67.
    QTest::newRow("clock went back") << 1 << R {{100, 500}, {200, 400}, {700, 1400}} << P {0, 0, 50};
    QTest::newRow("process time went back") << 1 << R {{900, 500}, {100, 1500}} << P {0, 0};
    QTest::newRow("never above 100") << 1 << R {{0, 0}, {5000, 1000}} << P {0, 100};
    // The processor count is a divisor, so 0 has to be caught and gives 0.
    QTest::newRow("no processors") << 0 << R {{0, 0}, {1000, 1000}} << P {0, 0};
}

void TestTavroGetSysInfo::processCpu()
{
    QFETCH(int, processors);
    QFETCH(QVector<ProcessReading>, readings);
    QFETCH(QVector<int>, percents);
    FakeSysProbe::Values values;
    values.processorCount = processors;
    Fixture f(values);
    for (int i = 0; i < readings.size(); ++i) {
        f.probe->values.processCpuTime = readings[i].cpu;
        f.probe->values.clockNow = readings[i].clock;
        QCOMPARE(f.info->processCpuUsage(), percents[i]);
    }
}

void TestTavroGetSysInfo::linuxInstanceIsConsistent()
{
    tavroGetSysInfo *info = tavroGetSysInfo::instance();
    QCOMPARE(tavroGetSysInfo::instance(), info);
    QVERIFY(info->totalMemoryMB() > 0);
    QVERIFY(info->availableMemoryMB() <= info->totalMemoryMB());
    QVERIFY(info->processMemoryMB() > 0);
    QVERIFY(info->diskFreeMB() > 0);
    QVERIFY(!info->macAddress().contains(':'));
    const QStringList pairs = info->summary().split('\t');
    // Facts are separated by tabs, so a tab inside a value would upset this count as much as a
    // fact left out.
    QCOMPARE(pairs.size(), int(tavroGetSysInfo::FactCount));
    QVERIFY(pairs.first().startsWith("CPUType:"));
    QVERIFY(pairs.last().startsWith("MacAddress:"));
    QVERIFY(info->hostAndIp().startsWith(info->fact(tavroGetSysInfo::HostName) + '('));
    // The first call has no earlier reading to compare with. This line therefore has to stay ahead
    // of other calls to processCpuUsage() on the shared instance.
    QCOMPARE(info->processCpuUsage(), 0);
    for (int i = 0; i < 3; ++i) {
        // There is no pause between the rounds, so little or no time may have passed; the results
        // must stay in range even then.
        const int system = info->systemCpuUsage();
        const int process = info->processCpuUsage();
        QVERIFY2(system >= 0 && system <= 100, qPrintable(QString::number(system)));
        QVERIFY2(process >= 0 && process <= 100, qPrintable(QString::number(process)));
    }
}

// The screen checks need a GUI application object, which this macro creates.
QTEST_MAIN(TestTavroGetSysInfo)
#include "tst_tavrogetsysinfo.moc"
