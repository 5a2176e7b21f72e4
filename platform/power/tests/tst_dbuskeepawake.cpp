#include "dbuskeepawake.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

// Stand-ins for the desktop's services, on a private bus of the test's own.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList m_calls;
public slots:
    // Exported under its own name and parameter types, so both must match the call keepAwake
    // sends.
    uint Inhibit(const QString &app, const QString &reason)
    {
        m_calls << app + "|" + reason;
        // The client reads a quint32, so the slot has to return an unsigned value; with 7 the
        // detail says "cookie 7".
        return 7;
    }
};

class FakeLoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList m_calls;
public slots:
    // The read end of a pipe plays the lock: the client checks only that the descriptor it gets is
    // valid.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        m_calls << QStringList {what, who, why, mode}.join("|");
        int fds[2];
        if (::pipe(fds) != 0)
            return QDBusUnixFileDescriptor();
        ::close(fds[1]);
        // The duplicate belongs to the lock object, so the original has to be closed here or each
        // call would leak one.
        QDBusUnixFileDescriptor lock(fds[0]); // dups
        ::close(fds[0]);
        return lock;
    }
};

class TestDBusKeepAwake : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void holdsWhatExists_data();
    void holdsWhatExists();
    void noBusHoldsNothing();
    void busThatNeverAnswersIsGivenUpQuickly();

private:
    // Starts a private bus daemon; its address, or empty when it did not start.
    QString startDaemon(QProcess &daemon);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
};

// Both daemons of this test use the same folder: "unix:dir=" lets each pick a socket name of its
// own there.
QString TestDBusKeepAwake::startDaemon(QProcess &daemon)
{
    // With --nofork the daemon stays the direct child, so processId() and terminate() reach it;
    // its address is printed on stdout, where the QProcess reads it.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=unix:dir=" + m_dir.path()});
    if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000))
        return QString();
    // readLine keeps the newline, which must not become part of the address.
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

void TestDBusKeepAwake::initTestCase()
{
    m_address = startDaemon(m_daemon);
    QVERIFY2(!m_address.isEmpty(), "dbus-daemon is needed (scripts/setup.sh installs it)");
    m_serviceThread.start();
}

void TestDBusKeepAwake::cleanupTestCase()
{
    // The thread has to be finished before its QThread member is destroyed.
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

// All four combinations of the two services, since each request must succeed or fail without the
// other.
void TestDBusKeepAwake::holdsWhatExists_data()
{
    QTest::addColumn<bool>("screenSaver");
    QTest::addColumn<bool>("loginManager");
    QTest::newRow("both") << true << true;
    QTest::newRow("screen saver only") << true << false;
    QTest::newRow("login manager only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestDBusKeepAwake::holdsWhatExists()
{
    QFETCH(bool, screenSaver);
    QFETCH(bool, loginManager);
    // Connection names are global to the process, so the row's tag keeps them apart, as in "client
    // both" and "client neither".
    const QString tag = QTest::currentDataTag();

    // The services answer from a thread of their own while the caller blocks.
    QDBusConnection services = QDBusConnection::connectToBus(m_address, "services " + tag);
    QVERIFY(services.isConnected());
    FakeScreenSaver saver;
    FakeLoginManager login;
    // Calls are delivered in the thread an object lives in. Left in the test thread, which blocks
    // in keepAwake, the slots could not answer before the time-out.
    saver.moveToThread(&m_serviceThread);
    login.moveToThread(&m_serviceThread);
    if (screenSaver) {
        QVERIFY(services.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService("org.freedesktop.ScreenSaver"));
    }
    if (loginManager) {
        QVERIFY(services.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService("org.freedesktop.login1"));
    }

    // One private bus stands in for both the session and the system bus.
    QDBusConnection client = QDBusConnection::connectToBus(m_address, "client " + tag);
    DBusKeepAwake keeper(client, client);
    const KeepAwakeResult result = keeper.keepAwake("TavroClient", "class in progress");
    QCOMPARE(result.display, screenSaver);
    QCOMPARE(result.system, loginManager);
    QVERIFY(!result.detail.isEmpty());
    // An existing service is asked exactly once and with the arguments unchanged; a missing one is
    // never asked.
    QCOMPARE(saver.m_calls, screenSaver ? QStringList {"TavroClient|class in progress"} : QStringList());
    QCOMPARE(login.m_calls,
             loginManager ? QStringList {"sleep:idle|TavroClient|class in progress|block"} : QStringList());

    // Both names must be off the bus before the next row, or "neither" would still find a service.
    services.unregisterService("org.freedesktop.ScreenSaver");
    services.unregisterService("org.freedesktop.login1");
    services.unregisterObject("/org/freedesktop/ScreenSaver");
    services.unregisterObject("/org/freedesktop/login1");
    QDBusConnection::disconnectFromBus("services " + tag);
    QDBusConnection::disconnectFromBus("client " + tag);
}

void TestDBusKeepAwake::noBusHoldsNothing()
{
    // Nothing listens at this path, so the lookups end at the isConnected check and no call is
    // sent.
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=" + m_dir.filePath("missing"), "none");
    QVERIFY(!none.isConnected());
    DBusKeepAwake keeper(none, none);
    const KeepAwakeResult result = keeper.keepAwake("TavroClient", "x");
    QVERIFY(!result.display);
    QVERIFY(!result.system);
    // Fixes the order of the notes, display first, and the "; " between them.
    QCOMPARE(result.detail, QString("no screen saver service; no login manager service"));
}

void TestDBusKeepAwake::busThatNeverAnswersIsGivenUpQuickly()
{
    QProcess daemon;
    const QString address = startDaemon(daemon);
    QVERIFY(!address.isEmpty());
    // Connecting needs the daemon's answer, so it comes before the freeze.
    QDBusConnection client = QDBusConnection::connectToBus(address, "hung client");
    QVERIFY(client.isConnected());
    // Connected, then the bus stops answering anything.
    QCOMPARE(::kill(pid_t(daemon.processId()), SIGSTOP), 0);

    // Each service costs one unanswered NameHasOwner call, so two waits of 200 ms, about 400 ms,
    // are expected.
    DBusKeepAwake keeper(client, client, 200);
    QElapsedTimer clock;
    clock.start();
    const KeepAwakeResult result = keeper.keepAwake("TavroClient", "x");
    // Read before the daemon goes on, so the clean-up does not count.
    const qint64 elapsedMs = clock.elapsed();
    ::kill(pid_t(daemon.processId()), SIGCONT);
    QDBusConnection::disconnectFromBus("hung client");
    // A stopped process does not act on the terminate signal, so it must be running again by now.
    daemon.terminate();
    daemon.waitForFinished(5000);

    // Checked after the clean-up because a failing QVERIFY returns at once and would skip it.
    QVERIFY(!result.display);
    QVERIFY(!result.system);
    // A handful of 200 ms waits, far below one default wait of 25 s.
    QVERIFY2(elapsedMs < 10000, qPrintable(QString::number(elapsedMs)));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDBusKeepAwake)
#include "tst_dbuskeepawake.moc"
