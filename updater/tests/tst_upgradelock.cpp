#include "app/upgradelock.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

#include <time.h>

class TestUpgradeLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneHolderPerInstallation();
    void waitEndsWhenTheHolderLetsGo();
    void handOverKeepsOthersOutUntilTheHeirTakesIt();
    void noteCountsOnlyWhileAHandOverMayLast_data();
    void noteCountsOnlyWhileAHandOverMayLast();

private:
    QTemporaryDir m_runtime;
};

void TestUpgradeLock::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestUpgradeLock::oneHolderPerInstallation()
{
    app::UpgradeLock first("/data/tcupdate/product_backup");
    app::UpgradeLock second("/data/tcupdate/product_backup/");
    app::UpgradeLock other("/data/tcupdate/other_backup");
    QVERIFY(first.filePath().startsWith(m_runtime.path() + "/"));
    QVERIFY(first.tryLock());
    QVERIFY(!second.tryLock());
    QVERIFY(other.tryLock());
    first.unlock();
    QVERIFY(second.tryLock());
    // The file stays for the next run; only the lock goes.
    second.unlock();
    QVERIFY(QFileInfo::exists(second.filePath()));
}

void TestUpgradeLock::waitEndsWhenTheHolderLetsGo()
{
    app::UpgradeLock holder("/data/tcupdate/product_backup");
    QVERIFY(holder.tryLock());
    std::thread release([&holder] {
        QThread::msleep(200);
        holder.unlock();
    });
    app::UpgradeLock waiting("/data/tcupdate/product_backup");
    const bool taken = waiting.tryLock(60000);
    release.join();
    QVERIFY(taken);
}

void TestUpgradeLock::handOverKeepsOthersOutUntilTheHeirTakesIt()
{
    {
        // The run that hands over ends after it started its copy.
        app::UpgradeLock handing("/data/tcupdate/product_backup");
        QVERIFY(handing.tryLock());
        QVERIFY(!handing.isHandOverPending());
        QVERIFY(handing.noteHandOver());
    }
    app::UpgradeLock other("/data/tcupdate/product_backup");
    QVERIFY(other.tryLock());
    QVERIFY(other.isHandOverPending());
    other.unlock();

    app::UpgradeLock heir("/data/tcupdate/product_backup");
    QVERIFY(heir.tryLock());
    heir.clearHandOver();
    heir.unlock();
    QVERIFY(other.tryLock());
    QVERIFY(!other.isHandOverPending());
}

void TestUpgradeLock::noteCountsOnlyWhileAHandOverMayLast_data()
{
    QTest::addColumn<qint64>("ageMs"); // of a note found in the lock file
    QTest::addColumn<QByteArray>("text"); // of anything else found there
    QTest::addColumn<bool>("pending");
    const qint64 longest = app::UpgradeLock::handOverMs;
    QTest::newRow("a moment ago") << qint64(1000) << QByteArray() << true;
    QTest::newRow("longer ago than a hand-over takes") << longest + 1000 << QByteArray() << false;
    QTest::newRow("later than now: from before a restart") << qint64(-5000) << QByteArray() << false;
    QTest::newRow("no note") << qint64(0) << QByteArray("hand-over at soon\n") << false;
}

void TestUpgradeLock::noteCountsOnlyWhileAHandOverMayLast()
{
    QFETCH(qint64, ageMs);
    QFETCH(QByteArray, text);
    QFETCH(bool, pending);
    app::UpgradeLock lock("/data/tcupdate/product_backup");
    if (text.isEmpty()) {
        timespec now {};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        text = "hand-over at " + QByteArray::number(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - ageMs) + "\n";
    }
    QFile file(lock.filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QVERIFY(lock.tryLock());
    QCOMPARE(lock.isHandOverPending(), pending);
}

QTEST_GUILESS_MAIN(TestUpgradeLock)
#include "tst_upgradelock.moc"
