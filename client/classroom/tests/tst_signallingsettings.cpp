#include "session/settings.h"
#include "signallingsettings.h"
#include "testlog.h"

#include <QtTest>

class TestSignallingSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void relayUrl_data();
    void relayUrl();
    void appId_data();
    void appId();

private:
};

void TestSignallingSettings::initTestCase()
{
    startTestLog();
}

void TestSignallingSettings::init()
{
    QFile::remove(userSettingsFile());
}

void TestSignallingSettings::relayUrl_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    const QString none;
    QTest::newRow("defaults") << none << none << "wss://signalling.orbi.example/signalling";
    QTest::newRow("plain when asked") << "ws"
                                      << "127.0.0.1:4711"
                                      << "ws://127.0.0.1:4711/signalling";
    QTest::newRow("upper-case scheme") << "WSS"
                                       << "relay.example"
                                       << "wss://relay.example/signalling";
    QTest::newRow("other scheme") << "http"
                                  << "relay.example"
                                  << "wss://relay.example/signalling";
    QTest::newRow("host with a path") << "ws"
                                      << "relay.example/evil"
                                      << "ws://signalling.orbi.example/signalling";
    QTest::newRow("host with user") << "ws"
                                    << "me@relay.example"
                                    << "ws://signalling.orbi.example/signalling";
    QTest::newRow("host with a query") << "ws"
                                       << "relay.example?x=1"
                                       << "ws://signalling.orbi.example/signalling";
}

void TestSignallingSettings::relayUrl()
{
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(QString, url);
    if (!scheme.isNull())
        writeSetting(userSettingsFile(), "Rtc", "scheme", scheme);
    if (!host.isNull())
        writeSetting(userSettingsFile(), "Rtc", "host", host);
    QCOMPARE(SignallingSettings::relayUrl().toString(), url);
}

void TestSignallingSettings::appId_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("taken");
    QTest::newRow("32 lowercase hex digits") << "a1b2c3d4e5f60718293a4b5c6d7e8f90" << true;
    QTest::newRow("upper case") << "A1B2C3D4E5F60718293A4B5C6D7E8F90" << false;
    QTest::newRow("31 digits") << "a1b2c3d4e5f60718293a4b5c6d7e8f9" << false;
    QTest::newRow("not hex") << "g1b2c3d4e5f60718293a4b5c6d7e8f90" << false;
}

void TestSignallingSettings::appId()
{
    QFETCH(QString, setting);
    QFETCH(bool, taken);
    const QByteArray builtIn = SignallingSettings::appId();
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(builtIn)).hasMatch());
    writeSetting(userSettingsFile(), "Rtc", "appId", setting);
    QCOMPARE(SignallingSettings::appId(), taken ? setting.toLatin1() : builtIn);
    // Whatever was set, it never reaches the log.
    QTest::qWait(20);
    QVERIFY(!testLogText().contains(setting));
}

QTEST_GUILESS_MAIN(TestSignallingSettings)
#include "tst_signallingsettings.moc"
