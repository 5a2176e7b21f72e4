#include "runner/upgrader.h"

#include "packagemaker.h"
#include "testfiles.h"
#include "treesnapshot.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

class Owner : public QObject, public runner::Upgrader::Delegate
{
    Q_OBJECT
public:
    void onUpgradeProgress(int done, int total) override { progress.append({done, total}); }
    void onUpgradeComplete(bool success) override
    {
        completions.append(success);
        emit completed();
    }
    void onUpgradeFallback(bool success) override { fallbacks.append(success); }

    QList<QPair<int, int>> progress;
    QList<bool> completions;
    QList<bool> fallbacks;

signals:
    void completed();
};

} // namespace

class TestUpgrader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void patcherEnds_data();
    void patcherEnds();
    void progressFollowsTheExpectedTime();
    void fallbackAfterTheEndReportsNothing();
    void refusedBeforeRunning();
    void realPatcherOnAMadePackage();

private:
    // An upgrader for the package with the fake patcher, or the one given.
    std::unique_ptr<runner::Upgrader> upgrader(int expectedMs = 1000, const QString &patcher = QString(FAKE_PATCHER));
    QString dir(const QString &name) const { return m_dir->filePath(name); }
    QString package() const { return dir("data/pkg_1.4.0.zip"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<Owner> m_owner;
    app::UpdateInfoManager::PackageInfo m_info;
};

void TestUpgrader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_owner = std::make_shared<Owner>();
    QVERIFY(writeTestFile(dir("product/OrbiClient"), "client 1.3.0"));
    QVERIFY(writeTestFile(dir("product/lib/core.so"), "core 1.3.0"));
    QVERIFY(writeTestFile(dir("newtree/OrbiClient"), "client 1.4.0"));
    QVERIFY(writeTestFile(dir("newtree/lib/core.so"), "core 1.4.0"));
    QVERIFY(writeTestFile(package(), "the package"));
}

void TestUpgrader::cleanup()
{
    qunsetenv("ORBI_FAKE_PATCHER");
}

std::unique_ptr<runner::Upgrader> TestUpgrader::upgrader(int expectedMs, const QString &patcher)
{
    auto made = std::make_unique<runner::Upgrader>();
    made->setPaths(dir("product"), patcher);
    if (!made->initialize(m_owner, package(), &m_info, expectedMs))
        return nullptr;
    return made;
}

void TestUpgrader::patcherEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("patcher"); // empty: the fake
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("client"); // product/OrbiClient afterwards
    QTest::newRow("exit 0") << "write=OrbiClient:client 1.4.0;write=lib/core.so:core 1.4.0;exit=0"
                            << "" << true << "client 1.4.0";
    QTest::newRow("exit 1 after partial output") << "write=OrbiClient:client 1.4.0;exit=1"
                                                 << "" << false << "client 1.3.0";
    QTest::newRow("killed by a signal") << "write=OrbiClient:client 1.4.0;signal=9"
                                        << "" << false << "client 1.3.0";
    QTest::newRow("crashed") << "write=OrbiClient:client 1.4.0;signal=11"
                             << "" << false << "client 1.3.0";
    QTest::newRow("patcher missing") << ""
                                     << "missing" << false << "client 1.3.0";
}

void TestUpgrader::patcherEnds()
{
    QFETCH(QString, script);
    QFETCH(QString, patcher);
    QFETCH(bool, success);
    QFETCH(QString, client);
    qputenv("ORBI_FAKE_PATCHER", ("record=" + dir("arguments.txt") + ";" + script).toUtf8());
    const auto made = upgrader(1000, patcher.isEmpty() ? QString(FAKE_PATCHER) : dir(patcher));
    QVERIFY(made);
    QSignalSpy completed(m_owner.get(), &Owner::completed);
    QVERIFY(made->run());
    QVERIFY(completed.wait(30000));
    // A crash reports an error and then a finish: the owner hears one of them.
    QTest::qWait(300);
    QCOMPARE(m_owner->completions, QList<bool> {success});
    QCOMPARE(readTestFile(dir("product/OrbiClient")), client.toUtf8());
    QVERIFY(!QFileInfo::exists(made->workDir()));
    QVERIFY(!QFileInfo::exists(package()));
    QCOMPARE(made->workDir(), dir("data/pkg_1.4.0"));
    if (patcher.isEmpty() && !script.contains("signal"))
        QCOMPARE(readTestFile(dir("arguments.txt")),
                 ("-C-diff\n-f\n" + dir("product") + "\n" + package() + "\n" + dir("data/pkg_1.4.0") + "\n").toUtf8());
}

void TestUpgrader::progressFollowsTheExpectedTime()
{
    qputenv("ORBI_FAKE_PATCHER", "delay=2500;exit=1");
    const auto made = upgrader(1000);
    QSignalSpy completed(m_owner.get(), &Owner::completed);
    QVERIFY(made->run());
    QVERIFY(completed.wait(30000));
    const QList<QPair<int, int>> expected {{200, 1000}, {400, 1000}, {600, 1000}, {800, 1000}, {1000, 1000}};
    QCOMPARE(m_owner->progress, expected);
}

void TestUpgrader::fallbackAfterTheEndReportsNothing()
{
    qputenv("ORBI_FAKE_PATCHER", "exit=2");
    const auto made = upgrader();
    QSignalSpy completed(m_owner.get(), &Owner::completed);
    QVERIFY(made->run());
    QVERIFY(completed.wait(30000));
    made->fallback();
    made->postUpgrade();
    QTest::qWait(200);
    QCOMPARE(m_owner->completions, QList<bool> {false});
    QVERIFY(m_owner->fallbacks.isEmpty());
}

void TestUpgrader::refusedBeforeRunning()
{
    runner::Upgrader noInit;
    QVERIFY(!noInit.run());
    runner::Upgrader noPackage;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^upgrader package is not exist:.*missing.zip$"));
    QVERIFY(!noPackage.initialize(m_owner, dir("missing.zip"), &m_info, 1000));
    QTest::ignoreMessage(QtCriticalMsg, "upgrader package info is null");
    QVERIFY(!noPackage.initialize(m_owner, package(), nullptr, 1000));
}

void TestUpgrader::realPatcherOnAMadePackage()
{
    QVERIFY(writeTestFile(dir("product/removed.txt"), "only in 1.3.0"));
    QVERIFY(writeTestFile(dir("newtree/.hidden/state"), "hidden"));
    QString error;
    QVERIFY2(patch::makePackage(dir("product"), dir("newtree"), package(), &error), qPrintable(error));
    const auto made = upgrader(1000, QStringLiteral(HPATCHZ));
    QSignalSpy completed(m_owner.get(), &Owner::completed);
    QVERIFY(made->run());
    QVERIFY(completed.wait(30000));
    QCOMPARE(m_owner->completions, QList<bool> {true});
    QCOMPARE(treeSnapshot(dir("product")), treeSnapshot(dir("newtree")));
}

QTEST_GUILESS_MAIN(TestUpgrader)
#include "tst_upgrader.moc"
