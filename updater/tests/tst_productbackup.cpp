#include "app/productbackup.h"

#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestProductBackup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void createWritesTheMarkerLast();
    void failedStepLeavesNoPartialBackup_data();
    void failedStepLeavesNoPartialBackup();
    void restorePutsTheBackupBack();
    void restoreRefuses_data();
    void restoreRefuses();
    void repairUnfinished_data();
    void repairUnfinished();

private:
    QString product() const { return m_dir->filePath(QStringLiteral("product")); }
    QString backup() const { return m_dir->filePath(QStringLiteral("data/product_backup")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProductBackup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(writeTestFile(product() + "/OrbiClient", "client 1.3.0"));
    QVERIFY(writeTestFile(product() + "/.config/state", "hidden"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("data"))));
}

void TestProductBackup::createWritesTheMarkerLast()
{
    app::ProductBackup store(product(), backup());
    QVERIFY(writeTestFile(backup() + "/stale", "from an older backup"));
    QVERIFY(writeTestFile(m_dir->filePath("tcupdate"), "updater"));
    QVERIFY(store.create({{m_dir->filePath("tcupdate"), backup() + "/tcupdate"}}));
    QVERIFY(store.isComplete());
    QVERIFY(!store.isInUse());
    QCOMPARE(readTestFile(backup() + "/.config/state"), QByteArray("hidden"));
    QCOMPARE(readTestFile(backup() + "/tcupdate"), QByteArray("updater"));
    QVERIFY(!QFileInfo::exists(backup() + "/stale"));
    // The markers lie beside the backup, never in it.
    QVERIFY(!QFileInfo::exists(backup() + "/product_backup.complete"));

    QVERIFY(store.markInUse());
    QVERIFY(store.isInUse());
    store.clearInUse();
    QVERIFY(!store.isInUse());
    store.remove();
    QVERIFY(!QFileInfo::exists(backup()) && !store.isComplete());
}

void TestProductBackup::failedStepLeavesNoPartialBackup_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("step");
    QTest::newRow("an extra file is missing") << "missing extra"
                                              << "copy ";
    QTest::newRow("a file where the backup must go") << "file in the way"
                                                     << "remove old backup";
}

void TestProductBackup::failedStepLeavesNoPartialBackup()
{
    QFETCH(QString, failure);
    QFETCH(QString, step);
    app::ProductBackup store(product(), backup());
    if (failure == "file in the way")
        QVERIFY(writeTestFile(backup(), "a file"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^backup product failed, step: " + step));
    QVERIFY(!store.create({{m_dir->filePath("missing"), backup() + "/tcupdate"}}));
    QVERIFY(!store.isComplete());
    QVERIFY(!QFileInfo(backup()).isDir());
}

void TestProductBackup::restorePutsTheBackupBack()
{
    app::ProductBackup store(product(), backup());
    QVERIFY(store.create());
    QVERIFY(writeTestFile(product() + "/OrbiClient", "half patched"));
    QVERIFY(writeTestFile(product() + "/new/added.dll", "new"));
    QVERIFY(QFile::remove(product() + "/.config/state"));
    QVERIFY(store.restore());
    QCOMPARE(readTestFile(product() + "/OrbiClient"), QByteArray("client 1.3.0"));
    QCOMPARE(readTestFile(product() + "/.config/state"), QByteArray("hidden"));
    QVERIFY(!QFileInfo::exists(product() + "/new"));
}

void TestProductBackup::restoreRefuses_data()
{
    QTest::addColumn<QString>("case_");
    QTest::newRow("no complete marker") << "incomplete";
    QTest::newRow("no backup folder") << "no folder";
    QTest::newRow("the root as product folder") << "root";
}

void TestProductBackup::restoreRefuses()
{
    QFETCH(QString, case_);
    app::ProductBackup store(case_ == "root" ? QStringLiteral("/") : product(), backup());
    QVERIFY(app::ProductBackup(product(), backup()).create());
    if (case_ == "incomplete")
        QVERIFY(QFile::remove(backup() + ".complete"));
    if (case_ == "no folder")
        QVERIFY(QDir(backup()).removeRecursively());
    QVERIFY(writeTestFile(product() + "/OrbiClient", "half patched"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^restore refused"));
    QVERIFY(!store.restore());
    QCOMPARE(readTestFile(product() + "/OrbiClient"), QByteArray("half patched"));
}

void TestProductBackup::repairUnfinished_data()
{
    QTest::addColumn<QString>("markedBy"); // the installation that wrote the in-use marker, "" for none
    QTest::addColumn<int>("repair");
    QTest::newRow("this installation") << "product" << int(app::ProductBackup::Repair::Repaired);
    QTest::newRow("a same-named installation elsewhere")
        << "elsewhere/product" << int(app::ProductBackup::Repair::NotNeeded);
    QTest::newRow("no marker") << "" << int(app::ProductBackup::Repair::NotNeeded);
}

void TestProductBackup::repairUnfinished()
{
    QFETCH(QString, markedBy);
    QFETCH(int, repair);
    QVERIFY(app::ProductBackup(product(), backup()).create());
    if (!markedBy.isEmpty())
        QVERIFY(app::ProductBackup(m_dir->filePath(markedBy), backup()).markInUse());
    QVERIFY(writeTestFile(product() + "/OrbiClient", "half patched"));

    app::ProductBackup store(product() + "/", backup());
    QCOMPARE(int(store.repairUnfinished()), repair);
    const bool repaired = repair == int(app::ProductBackup::Repair::Repaired);
    QCOMPARE(readTestFile(product() + "/OrbiClient"), QByteArray(repaired ? "client 1.3.0" : "half patched"));
    QCOMPARE(store.isInUse(), !markedBy.isEmpty() && !repaired);
}

QTEST_GUILESS_MAIN(TestProductBackup)
#include "tst_productbackup.moc"
