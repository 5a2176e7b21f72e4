#include "localpeer.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

// Peers in separate processes, as the client's copies are: a copy blocks in
// sendMessage, so the owner must run its own event loop elsewhere.
class TestLocalPeer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstOwnsLaterAreClients();
    void textReachesOwner_data();
    void textReachesOwner();
    void textFromSecondProcess();
    void textFromDeepRuntimeFolder();
    void ownerKilledLeavesNoLock();
    void silentOwnerBoundsTheWait();
    void lockedButNotListening();
    void differentProgramsRunSideBySide();

private:
    std::unique_ptr<QProcess> startOwner(const QString &appId);
    void receiveFromOtherProcess(LocalPeer &owner, const QString &appId, const QString &text);
    QTemporaryDir m_temp;
};

void TestLocalPeer::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Lock and socket files land in the user's runtime folder: keep them ours.
    QFile::setPermissions(m_temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_temp.path().toUtf8());
    QCOMPARE(LocalPeer::runtimeDir(), m_temp.path());
}

std::unique_ptr<QProcess> TestLocalPeer::startOwner(const QString &appId)
{
    auto owner = std::make_unique<QProcess>();
    owner->start(QStringLiteral(PEER_HELPER), {"serve", appId});
    if (!owner->waitForStarted(10000) || !owner->waitForReadyRead(10000) || owner->readLine() != "ready\n")
        return nullptr;
    return owner;
}

void TestLocalPeer::firstOwnsLaterAreClients()
{
    LocalPeer first(nullptr, "app-one");
    LocalPeer second(nullptr, "app-one");
    QVERIFY(!first.isClient());
    QVERIFY(!first.isClient()); // asking again keeps ownership
    QVERIFY(second.isClient());
    QVERIFY(!first.sendMessage("x", 1000)); // the owner has nobody to send to
}

void TestLocalPeer::textReachesOwner_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("showMax") << "showMax" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("utf-8") << QString::fromUtf8("ugee 中文 ✓") << true;
    QTest::newRow("long") << QString(200000, 'a') << true;
    QTest::newRow("oversized") << QString(int(LocalPeer::kMaxMessageBytes) + 1, 'a') << false;
}

void TestLocalPeer::textReachesOwner()
{
    QFETCH(QString, text);
    QFETCH(bool, delivered);
    auto owner = startOwner("app-text");
    QVERIFY(owner);

    LocalPeer client(nullptr, "app-text");
    QVERIFY(client.isClient());
    QCOMPARE(client.sendMessage(text, 5000), delivered);
    if (delivered) {
        QTRY_VERIFY_WITH_TIMEOUT(owner->canReadLine(), 10000);
        QCOMPARE(owner->readLine(), "got " + text.toUtf8().toHex() + "\n");
    }
    // The owner lives on after any sender, good or bad.
    QCOMPARE(owner->state(), QProcess::Running);
    owner->kill();
    owner->waitForFinished();
}

void TestLocalPeer::receiveFromOtherProcess(LocalPeer &owner, const QString &appId, const QString &text)
{
    QSignalSpy received(&owner, &LocalPeer::messageReceived);
    QProcess sender;
    sender.start(QStringLiteral(PEER_HELPER), {"send", appId, text, "5000"});
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 15000);
    QCOMPARE(received.at(0).at(0).toString(), text);
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QProcess::NotRunning, 15000);
    QCOMPARE(sender.readAll(), QByteArray("client 1\nsent 1\n"));
}

void TestLocalPeer::textFromSecondProcess()
{
    LocalPeer owner(nullptr, "app-proc");
    QVERIFY(!owner.isClient());
    receiveFromOtherProcess(owner, "app-proc", "hello");
}

void TestLocalPeer::textFromDeepRuntimeFolder()
{
    // Far past what a socket's address holds, as run.sh's staged runtime
    // folders inside a checkout may be.
    QString deep = m_temp.filePath("deep");
    while (deep.size() < 190)
        deep += "/deeper";
    deep += "/" + QString(199 - deep.size(), 'x');
    QCOMPARE(deep.size(), 200);
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeBefore); });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep)); // the sender inherits it

    LocalPeer owner(nullptr, "app-deep");
    QVERIFY(!owner.isClient());
    receiveFromOtherProcess(owner, "app-deep", "showMax");
}

void TestLocalPeer::ownerKilledLeavesNoLock()
{
    auto owner = startOwner("app-killed");
    QVERIFY(owner);
    ::kill(pid_t(owner->processId()), SIGKILL);
    QVERIFY(owner->waitForFinished(10000));

    // The dead owner's lock and socket files are still there; neither may
    // keep a new copy from starting, or from being reached afterwards.
    LocalPeer next(nullptr, "app-killed");
    QVERIFY(!next.isClient());
    receiveFromOtherProcess(next, "app-killed", "again");
}

void TestLocalPeer::silentOwnerBoundsTheWait()
{
    // An owner that accepts but never answers (busy, or hung).
    const QString name = LocalPeer::runtimeDir() + "/" + LocalPeer::socketNameFor("app-silent");
    QLockFile lock(name + ".lock");
    QVERIFY(lock.tryLock(0));
    QLocalServer server;
    QVERIFY(server.listen(name));

    LocalPeer client(nullptr, "app-silent");
    QVERIFY(client.isClient());
    const int timeoutMs = 400;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client.sendMessage("showMax", timeoutMs));
    QVERIFY2(clock.elapsed() <= 3 * timeoutMs + LocalPeer::kConnectRetryWaitMs + 500,
             qPrintable(QString::number(clock.elapsed())));
}

void TestLocalPeer::lockedButNotListening()
{
    QLockFile lock(LocalPeer::runtimeDir() + "/" + LocalPeer::socketNameFor("app-deaf") + ".lock");
    QVERIFY(lock.tryLock(0));
    LocalPeer client(nullptr, "app-deaf");
    QVERIFY(client.isClient());
    QVERIFY(!client.sendMessage("showMax", 400));
}

void TestLocalPeer::differentProgramsRunSideBySide()
{
    // The id derives from the program path: copies in other folders are others.
    QVERIFY(LocalPeer::socketNameFor("/opt/a/OrbiClient") != LocalPeer::socketNameFor("/opt/b/OrbiClient"));
    LocalPeer a(nullptr, "/opt/a/OrbiClient");
    LocalPeer b(nullptr, "/opt/b/OrbiClient");
    QVERIFY(!a.isClient());
    QVERIFY(!b.isClient());
}

QTEST_GUILESS_MAIN(TestLocalPeer)
#include "tst_localpeer.moc"
