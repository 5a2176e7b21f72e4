/*
 * Runs RobotDriveWin against a scripted library and compares everything it gives off: drawing and
 * laser signals, drive states, log lines and calls made to the library. Raw pen reports are handed
 * straight to the driver's packet callback on the test's thread, whereas device and mode events
 * are pushed through the library's own thread and need waiting for. Expected results are kept as
 * text lists, so order and number count as much as content. Two short tests cover the Linux
 * library, which finds no tablet, and the start of the Ugee driver. The log must be started before
 * any test that captures its lines.
 */
#include "fakerobotpenlibrary.h"
#include "fakeugeesignlibrary.h"
#include "linuxpentablets.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "robotdrivewin.h"
#include "testdatahome.h"
#include "ugeedrivewin.h"

#include <QtTest>

using Reports = QList<QByteArray>;
// Lets a script be a test data column, which Qt stores in a QVariant; lists of byte arrays or ints
// need no such declaration.
Q_DECLARE_METATYPE(FakeRobotPenLibrary::Script)

class TestRobotDriveWin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decode_data();
    void decode();
    void badReportsAreDroppedAndLoggedOnce_data();
    void badReportsAreDroppedAndLoggedOnce();
    void deviceEvents_data();
    void deviceEvents();
    void linuxReportsNoTablet();
    void ugeeStartsItsLibraryOnce();
};

namespace {

QByteArray report(int x, int y, int pressure)
{
    return FakeRobotPenLibrary::report(x, y, pressure);
}

// Two reports the thinning drops, then the one it uses.
Reports used(int x, int y, int pressure)
{
    return {report(x, y, pressure), report(x, y, pressure), report(x, y, pressure)};
}

// Six significant digits, so float rounding does not show: 512 / 1023 becomes 0.500489.
QString n(double value)
{
    return QString::number(value);
}

// The driver's signals as text, in order.
void recordSignals(ExtensiableDrawing *driver, QStringList *log)
{
    // Builds one slot per signal name, since down, move and up carry the same arguments. A failed
    // comparison in the slot leaves just the slot, so that signal is missing from the list as
    // well.
    const auto handle = [driver, log](const char *name) {
        return [driver, log, name](QString manufacturer, QString version, float x, float y, float p) {
            QCOMPARE(manufacturer, driver->manufacturer());
            QCOMPARE(version, driver->version());
            *log << QStringLiteral("%1 %2,%3,%4").arg(QLatin1String(name), n(x), n(y), n(p));
        };
    };
    QObject::connect(driver, &ExtensiableDrawing::sigHandleDown, handle("down"));
    QObject::connect(driver, &ExtensiableDrawing::sigHandleMove, handle("move"));
    QObject::connect(driver, &ExtensiableDrawing::sigHandleUp, handle("up"));
    QObject::connect(driver, &ExtensiableDrawing::sigLaserMove, [log](double x, double y, int p) {
        *log << QStringLiteral("laser %1,%2,%3").arg(n(x), n(y)).arg(p);
    });
}

// Calls the packet callback directly, so the signals have been recorded by the time this returns.
void feed(RobotDriveWin &driver, const Reports &reports)
{
    for (const QByteArray &bytes : reports)
        driver.onOriginalPacket(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
}

} // namespace

void TestRobotDriveWin::initTestCase()
{
    // Kept to the end of the process: the log writer flushes at exit.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
}

// The fake's 2000 x 1000 tablet onto the panel area 1000 x 600 at (100, 50), lying
// across unless upright: the tablet's centre lands at (600, 350).
void TestRobotDriveWin::decode_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<QStringList>("expected");
    const QRect area(100, 50, 1000, 600);

    // Lying across, the tablet's y runs along the panel's width and its x up the height. The third
    // report (1200, 500) gives 500 / 1000 = 0.5 and 1 - 1200 / 2000 = 0.4; the sixth gives 1 -
    // 1600 / 2000 = 0.2.
    QTest::newRow("two dropped, one used")
        << area << false << Reports {report(1000, 500, 0), report(1100, 500, 0), report(1200, 500, 0),
                                     report(1300, 500, 0), report(1400, 500, 0), report(1600, 500, 0)}
        << QStringList {"laser 0.5,0.4,0", "laser 0.5,0.2,0"};
    // A report with x or y at 0 or at the full size is skipped without being counted. Here the
    // three that count are x 1000, 1100 and 1200, so just the last gives a point, at 0.4.
    QTest::newRow("rim reports leave the thinning alone")
        << area << false
        << Reports {report(0, 500, 0),     report(1000, 500, 0), report(2000, 500, 0), report(1000, 0, 0),
                    report(1000, 1000, 0), report(1100, 500, 0), report(1200, 500, 0)}
        << QStringList {"laser 0.5,0.4,0"};
    // The cut report and the empty one are not counted either, so the third whole report is the
    // one used.
    QTest::newRow("short reports leave the thinning alone")
        << area << false
        << Reports {report(1000, 500, 0).left(6), QByteArray(), report(1000, 500, 0), report(1100, 500, 0),
                    report(1200, 500, 0)}
        << QStringList {"laser 0.5,0.4,0"};
    // The laser point comes before the pen signal of the same report. The pen position is the
    // fraction laid over the area, 100 + 0.6 * 1000 = 700 for the move, and the pressure is
    // divided by 1023.
    QTest::newRow("press, move, lift") << area << false
                                       << used(1000, 500, 512) + used(1000, 600, 1023)
            + used(1000, 700, 0) << QStringList {"laser 0.5,0.5,512", "down 600,350,0.500489", "laser 0.6,0.5,1023",
                                                 "move 700,350,1",    "laser 0.7,0.5,0",       "up 800,350,0"};
    // Without pressure before or now, there is a laser point but no down, move or up.
    QTest::newRow("hovering points only") << area << false << used(1000, 500, 0) + used(1000, 600, 0)
                                          << QStringList {"laser 0.5,0.5,0", "laser 0.6,0.5,0"};
    // Pen state changes with used reports alone: the dropped pressures 0 and 300 leave no trace,
    // and the used 0 after them gives the up.
    QTest::newRow("a lift in a dropped report shows at the next used one")
        << area << false
        << used(1000, 500, 1023) + Reports {report(1000, 550, 0), report(1000, 560, 300), report(1000, 600, 0)}
            + used(1000, 700, 300)
        << QStringList {"laser 0.5,0.5,1023", "down 600,350,1",    "laser 0.6,0.5,0",
                        "up 700,350,0",       "laser 0.7,0.5,300", "down 800,350,0.293255"};
    // Upright, the axes are neither swapped nor turned: 500 / 2000 and 250 / 1000 are both 0.25,
    // which lands at 100 + 250 and 50 + 150.
    QTest::newRow("upright") << area << true << used(500, 250, 1023)
                             << QStringList {"laser 0.25,0.25,1023", "down 350,200,1"};
    // The smallest x off the rim: 1 - 1 / 2000 = 0.9995, and 50 + 0.9995 * 600 = 649.7.
    QTest::newRow("x near 0 lies near the bottom")
        << area << false << used(1, 500, 1023) << QStringList {"laser 0.5,0.9995,1023", "down 600,649.7,1"};
    // The laser point is a fraction of the tablet and does not depend on the mapping area.
    QTest::newRow("the null rectangle maps to 0,0")
        << QRect() << false << used(1000, 500, 1023) << QStringList {"laser 0.5,0.5,1023", "down 0,0,1"};
    // Pressure is not capped: 2046 / 1023 = 2.
    QTest::newRow("above full pressure") << area << false << used(1000, 500, 2046)
                                         << QStringList {"laser 0.5,0.5,2046", "down 600,350,2"};
}

void TestRobotDriveWin::decode()
{
    QFETCH(QRect, area);
    QFETCH(bool, vertical);
    QFETCH(Reports, reports);
    QFETCH(QStringList, expected);

    FakeRobotPenLibrary library;
    RobotDriveWin driver(&library);
    driver.setMappingArea(area);
    driver.setVertical(vertical);
    QStringList got;
    recordSignals(&driver, &got);

    feed(driver, reports);
    QCOMPARE(got, expected);
}

void TestRobotDriveWin::badReportsAreDroppedAndLoggedOnce_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("line");

    // The rows put in the size as the library gives it, sign included.
    const QString noSize
        = "[error]<RobotDriveWin::onOriginalPacket> #HandWritting-Robot tablet size %1, reports dropped";
    QTest::newRow("width 0") << 0 << 1000 << 7 << noSize.arg("0x1000");
    QTest::newRow("height 0") << 2000 << 0 << 7 << noSize.arg("2000x0");
    QTest::newRow("negative width") << -2000 << 1000 << 7 << noSize.arg("-2000x1000");
    QTest::newRow("6 bytes") << 2000 << 1000 << 6
                             << "[error]<RobotDriveWin::onOriginalPacket> #HandWritting-Robot report of 6 bytes "
                                "dropped, a report has 7";
}

void TestRobotDriveWin::badReportsAreDroppedAndLoggedOnce()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, length);
    QFETCH(QString, line);

    FakeRobotPenLibrary library;
    FakeRobotPenLibrary::Script script;
    script.width = width;
    script.height = height;
    // Set before the driver is built, so the size holds however early the driver asks for it.
    library.setScript(script);
    RobotDriveWin driver(&library);
    driver.setMappingArea(QRect(0, 0, 100, 100));
    QStringList got;
    recordSignals(&driver, &got);

    // Six pressed reports would get two through the thinning, each with a laser point and a pen
    // signal. One log line and no signals therefore show that all were dropped and that the
    // message is not repeated.
    Reports reports;
    for (int i = 0; i < 6; ++i)
        reports << report(1000, 500, 1023).left(length);
    QCOMPARE(loggedLines([&] { feed(driver, reports); }), QStringList {line});
    QCOMPARE(got, QStringList());
}

void TestRobotDriveWin::deviceEvents_data()
{
    QTest::addColumn<FakeRobotPenLibrary::Script>("script");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QStringList>("lines");

    // As scripted by default there is one tablet, not yet connected, and opening it succeeds; each
    // variant below changes one of these.
    const FakeRobotPenLibrary::Script tablet;
    FakeRobotPenLibrary::Script none = tablet;
    none.deviceCount = 0;
    FakeRobotPenLibrary::Script connected = tablet;
    connected.connectionStatus = true;
    FakeRobotPenLibrary::Script refusing = tablet;
    refusing.openResult = 5;

    const auto changed = [](int status) {
        return QStringLiteral("[key]<RobotDriveWin::onDeviceChanged> #HandWritting-Robot USB status changed, "
                              "status: %1 (1:out 0:in)")
            .arg(status);
    };
    const QString open = "[key]<RobotDriveWin::OpenDevice> #HandWritting-Robot openDevice ";
    const QStringList opening {"deviceCount", "connectionStatus", "deviceInfo 0", "selectDevice 12345678",
                               "connectOpen"};
    // The full list of library calls for a successful opening, in order. The wait is noted by the
    // function given to the driver, so no time passes for it.
    const QStringList opened = opening + QStringList {"wait 100", "firstSwitch 1", "setting 22"};
    const auto mode = [](int value) {
        return QStringLiteral("[key]<RobotDriveWin::onDeviceMode> #HandWritting-Robot deviceMode callback, "
                              "current mode: %1")
            .arg(value);
    };

    QTest::newRow("unplugged") << tablet << "changed 1" << QStringList() << QList<int> {0} << QStringList {changed(1)};
    QTest::newRow("plugged in") << tablet << "changed 0" << opened << QList<int> {1}
                                << QStringList {changed(0), open + "successed"};
    // Status 1 alone counts as unplugged; 7 is handled like 0.
    QTest::newRow("any other status opens")
        << tablet << "changed 7" << opened << QList<int> {1} << QStringList {changed(7), open + "successed"};
    // A device count of 0 or an existing connection ends the attempt after these two queries, and
    // state 0 is sent.
    QTest::newRow("no tablet") << none << "changed 0" << QStringList {"deviceCount", "connectionStatus"}
                               << QList<int> {0}
                               << QStringList {changed(0), open + "failed, device count: 0, connect status: 0"};
    QTest::newRow("already connected") << connected << "changed 0" << QStringList {"deviceCount", "connectionStatus"}
                                       << QList<int> {0}
                                       << QStringList {changed(0), open + "failed, device count: 1, connect status: 1"};
    // The refusal comes from connectOpen itself, so the calls stop there, without the wait and the
    // switches.
    QTest::newRow("open refused") << refusing << "changed 0" << opening << QList<int> {0}
                                  << QStringList {changed(0), open + "failed, ConnectOpen result: 5"};
    // Mode 1 is just logged, while mode 3 makes the driver switch again and repeat the setting.
    // Neither sends a drive state.
    QTest::newRow("mode 1") << tablet << "mode 1" << QStringList() << QList<int>() << QStringList {mode(1)};
    QTest::newRow("another mode") << tablet << "mode 3" << QStringList {"secondSwitch 1", "setting 22"} << QList<int>()
                                  << QStringList {mode(3)};
}

// The events come from the library's own thread.
void TestRobotDriveWin::deviceEvents()
{
    QFETCH(FakeRobotPenLibrary::Script, script);
    QFETCH(QString, event);
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, lines);

    FakeRobotPenLibrary library;
    library.setScript(script);
    QList<int> gotStates;
    {
        // The third argument replaces the driver's waiting, so that a wait shows up among the
        // library calls in its place.
        RobotDriveWin driver(&library, nullptr,
                             [&library](int ms) { library.note(QStringLiteral("wait %1").arg(ms)); });
        QCOMPARE(library.handler(), static_cast<IRobotEventHandler *>(&driver));
        QCOMPARE(library.handlerKind(), 9);
        // With the test object as context, a state sent from the library's thread is queued and
        // reaches the list on the test's thread.
        connect(&driver, &ExtensiableDrawing::sigDriveStatus, this, [&gotStates](int state) { gotStates << state; });
        // Forgets the calls made while constructing, so that the comparison below covers the event
        // alone.
        library.clearCalls();

        const QStringList words = event.split(' ');
        const QStringList gotLines = loggedLines([&] {
            // The event column holds a kind and a number, so "changed 7" pushes a device change
            // with status 7. The 99 turns up in no expected line.
            if (words.at(0) == "changed")
                library.pushDeviceChanged(words.at(1).toInt(), 99);
            else
                library.pushDeviceMode(words.at(1).toInt());
            QVERIFY(library.waitIdle());
        });
        // Delivers the queued states; without it gotStates could still be empty here.
        QCoreApplication::processEvents();
        QCOMPARE(library.calls(), calls);
        QCOMPARE(gotStates, states);
        QCOMPARE(gotLines, lines);
        // Leaves just the calls of the driver's destructor, which runs at the closing brace, for
        // the check after it.
        library.clearCalls();
    }
    // Going, the driver releases the library, after which nothing calls it back.
    QCOMPARE(library.calls(), QStringList {"DestroyInstance"});
    QCOMPARE(library.handler(), nullptr);
}

void TestRobotDriveWin::linuxReportsNoTablet()
{
    LinuxRobotPenLibrary library;
    RobotDriveWin driver(&library);
    QSignalSpy states(&driver, &ExtensiableDrawing::sigDriveStatus);
    // OpenDevice is called directly here, with no plug event before it, so its own line is the
    // sole one logged.
    QCOMPARE(loggedLines([&] { driver.OpenDevice(); }),
             QStringList {"[key]<RobotDriveWin::OpenDevice> #HandWritting-Robot openDevice failed, device count: 0, "
                          "connect status: 0"});
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), 0);
}

void TestRobotDriveWin::ugeeStartsItsLibraryOnce()
{
    FakeUgeeSignLibrary library;
    UgeeDriveWin driver(&library);
    // Checked right after construction: building the driver is what starts the library, and just
    // once.
    QCOMPARE(library.startUps, 1);
    QCOMPARE(driver.manufacturer(), QString("UgeeWin"));
    QCOMPARE(driver.version(), QString("1.0"));
}

QTEST_MAIN(TestRobotDriveWin)
#include "tst_robotdrivewin.moc"
