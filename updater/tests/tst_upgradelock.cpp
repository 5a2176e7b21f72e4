#include "app/upgradelock.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

class TestUpgradeLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneHolderPerInstallation();
    void waitEndsWhenTheHolderLetsGo();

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

QTEST_GUILESS_MAIN(TestUpgradeLock)
#include "tst_upgradelock.moc"
