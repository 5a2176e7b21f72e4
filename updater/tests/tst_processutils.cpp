/*
 * Checks version comparison, version lookup in program files, window messages and screen ratios.
 * Fakes for version records, system values and windows let the tests set exact inputs, while
 * ElfVersionResource and QtWindowControl run the same functions against the built client program
 * and the running desktop. Lookups report failure through their result, and some also log; the
 * expected message is announced before the call, because an announced message that does not come
 * fails the test.
 */
#include "utility/processutils.h"

#include "elfversionresource.h"
#include "fakesysprobe.h"
#include "fakeversionresource.h"
#include "fakewindowcontrol.h"
#include "orbiversion.h"
#include "qtwindowcontrol.h"

#include <QtTest>

class TestProcessUtils : public QObject
{
    Q_OBJECT
private slots:
    void compareVersionOrder_data();
    void compareVersionOrder();
    void versionInfoString_data();
    void versionInfoString();
    void fileVersion_data();
    void fileVersion();
    void programsCarryTheirVersion();
    void systemVersion();
    void windowAndScreen();
    void screenOfThisDesktop();
};

// Versions compare part by part as numbers, and the first difference decides. Reading stops at the
// first part that does not start with a number, so 2.0.x counts as 2.0 and v1.3 as no version at
// all, which ranks below 0.0.1.
void TestProcessUtils::compareVersionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("equal") << "1.3.0"
                           << "1.3.0" << 0;
    QTest::newRow("shorter is lower") << "1.3"
                                      << "1.3.0" << -1;
    QTest::newRow("numbers, not text") << "1.10.0"
                                       << "1.9.9" << 1;
    QTest::newRow("more parts") << "1.3.1"
                                << "1.3.0.9" << 1;
    QTest::newRow("suffix ignored") << "1.3.0-beta"
                                    << "1.3.0" << 0;
    QTest::newRow("suffix after a dot") << "2.0.x"
                                        << "2.0" << 0;
    QTest::newRow("empty is lowest") << ""
                                     << "0" << -1;
    QTest::newRow("no leading number") << "v1.3"
                                       << "0.0.1" << -1;
    QTest::newRow("both empty") << ""
                                << "" << 0;
}

void TestProcessUtils::compareVersionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int forward = compareVersion(a, b);
    const int backward = compareVersion(b, a);
    // Only the sign of the result is checked, not its size: for 1.10.0 against 1.9.9 the second
    // part, 10 against 9, makes forward positive, which becomes 1 - 0 = 1. The swapped call must
    // give the opposite sign.
    QCOMPARE((forward > 0) - (forward < 0), sign);
    QCOMPARE((backward > 0) - (backward < 0), -sign);
}

void TestProcessUtils::versionInfoString_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("value");
    QTest::newRow("found") << "ProductVersion"
                           << "/p/client" << true << "1.3.0";
    // True means that the file has a record, not that the key was found, so a caller must give the
    // output a value of its own beforehand.
    QTest::newRow("key missing: true, value untouched") << "Comments"
                                                        << "/p/client" << true << "untouched";
    QTest::newRow("no record") << "ProductVersion"
                               << "/p/other" << false << "untouched";
    QTest::newRow("empty key") << ""
                               << "/p/client" << false << "untouched";
    QTest::newRow("empty path") << "ProductVersion"
                                << "" << false << "untouched";
    QTest::newRow("key of 102 units") << QString(102, 'k') << "/p/client" << true << "long";
    // The fake does hold a value for this key, so the failure comes from the length limit of 102
    // UTF-16 units and not from a missing key.
    QTest::newRow("key of 103 units") << QString(103, 'k') << "/p/client" << false << "untouched";
}

void TestProcessUtils::versionInfoString()
{
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(bool, result);
    QFETCH(QString, value);
    FakeVersionResource resource;
    resource.records["/p/client"]
        = {{"ProductVersion", "1.3.0"}, {QString(102, 'k'), "long"}, {QString(103, 'k'), "too long"}};
    QString out = QStringLiteral("untouched");
    QCOMPARE(getVersionInfoString(resource, key, path, &out), result);
    QCOMPARE(out, value);
}

void TestProcessUtils::fileVersion_data()
{
    QTest::addColumn<QString>("recorded"); // "-" for no record at all
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("critical");
    QTest::newRow("four numbers") << "1.3.0.12"
                                  << "1.3.0.12"
                                  << "";
    QTest::newRow("leading zeros read as numbers") << "01.3.0.0"
                                                   << "1.3.0.0"
                                                   << "";
    // Three numbers are too few, and 65536 in the next row is one above the largest 16-bit value;
    // both give an empty result and the same message as a missing key.
    QTest::newRow("three numbers") << "1.3.0"
                                   << ""
                                   << "verqueryvalue failed, filepath:/p/client";
    QTest::newRow("above 16 bits") << "1.3.0.65536"
                                   << ""
                                   << "verqueryvalue failed, filepath:/p/client";
    QTest::newRow("no such key") << ""
                                 << ""
                                 << "verqueryvalue failed, filepath:/p/client";
    // A file without a record gets its own message, which tells it apart from a record with no
    // usable version.
    QTest::newRow("no record") << "-"
                               << ""
                               << "getfileversion failed, filepath:/p/client";
}

void TestProcessUtils::fileVersion()
{
    QFETCH(QString, recorded);
    QFETCH(QString, expected);
    QFETCH(QString, critical);
    FakeVersionResource resource;
    // An empty recorded value still makes a record, but one with only ProductVersion; a dash makes
    // none.
    if (recorded != "-")
        resource.records["/p/client"] = recorded.isEmpty() ? QMap<QString, QString> {{"ProductVersion", "1.3.0"}}
                                                           : QMap<QString, QString> {{"FileVersion", recorded}};
    if (!critical.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(critical));
    QCOMPARE(getFileVersion(resource, QStringLiteral("/p/client")), expected);
}

void TestProcessUtils::programsCarryTheirVersion()
{
    ElfVersionResource resource;
    // The client's compiled-in version and its file's note are one value.
    QCOMPARE(getProductVersion(resource, QStringLiteral(CLIENT_PROGRAM)), QStringLiteral(ORBI_PRODUCT_VERSION));
    // The file version has four parts, so .0 is joined to the product version: 1.3.0 would become
    // 1.3.0.0.
    QCOMPARE(getFileVersion(resource, QStringLiteral(CLIENT_PROGRAM)), QStringLiteral(ORBI_PRODUCT_VERSION ".0"));
    QCOMPARE(getProductVersion(resource, QCoreApplication::applicationFilePath()), QString());
}

void TestProcessUtils::systemVersion()
{
    FakeSysProbe probe;
    probe.values.kernelVersion = OsVersion {6, 1, 55};
    QCOMPARE(getSystemVersion(probe), QStringLiteral("6.1.55"));
}

void TestProcessUtils::windowAndScreen()
{
    FakeWindowControl windows;
    windows.windows[4242] = QRect(10, 20, 300, 200);
    QRect rect(1, 1, 1, 1);
    QVERIFY(windowRectFromHandle(windows, QStringLiteral("4242"), &rect));
    QCOMPARE(rect, QRect(10, 20, 300, 200));
    // Not a number: handle 0, which names no window; the rectangle stays.
    QRect kept(1, 1, 1, 1);
    QVERIFY(!windowRectFromHandle(windows, QStringLiteral("main window"), &kept));
    QCOMPARE(kept, QRect(1, 1, 1, 1));

    // The text goes out as UTF-8: these two characters become 6 bytes.
    QVERIFY(sendCopyData(windows, QStringLiteral("4242"), 7, QStringLiteral("你好")));
    QCOMPARE(windows.sent.size(), 1);
    QCOMPARE(windows.sent.first().dataId, 7);
    QCOMPARE(windows.sent.first().bytes, QStringLiteral("你好").toUtf8());

    QCOMPARE(utility::screenWidth(windows), 1920);
    QCOMPARE(utility::screenHeight(windows), 1080);
    QVERIFY(utility::isScreen16x9(windows));
    QVERIFY(!utility::isScreen4x3(windows));
    // 1366 / 768 is about 1.7786 and 16 / 9 about 1.7778, a gap under 0.001 that must still be
    // told apart.
    windows.screen = QSize(1366, 768); // near 16:9, not within the tolerance
    QVERIFY(!utility::isScreen16x9(windows));
    // A default QSize is -1 by -1, which is no valid screen size and must match neither ratio.
    windows.screen = QSize();
    QVERIFY(!utility::isScreen16x9(windows) && !utility::isScreen4x3(windows));
}

void TestProcessUtils::screenOfThisDesktop()
{
    QtWindowControl windows;
    // The offscreen desktop is one 800 x 600 screen and has no foreign windows.
    QCOMPARE(utility::screenWidth(windows), 800);
    QVERIFY(utility::isScreen4x3(windows));
    QRect rect;
    QVERIFY(!windowRectFromHandle(windows, QStringLiteral("12345"), &rect));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^no data message"));
    QVERIFY(!sendCopyData(windows, QStringLiteral("12345"), 1, QStringLiteral("x")));
}

// Screens need a GUI application object, which QTEST_MAIN can create and QTEST_GUILESS_MAIN does
// not. The 800 x 600 check rests on Qt's offscreen platform, so the run has to select it.
QTEST_MAIN(TestProcessUtils)
#include "tst_processutils.moc"
