// The role on the updater's command line reaches its windows and the shared
// title bar through the application object.
#include "app/mainapplication.h"
#include "ui/upgradedialognew.h"

#include "fakeinstalledproducts.h"
#include "fakeprocesscontrol.h"
#include "fakesegmentprobe.h"
#include "fakeversionresource.h"
#include "fakewindowcontrol.h"
#include "mytitlebar.h"

#include <QProgressBar>
#include <QtTest>

class TestUpdaterAppRole : public QObject
{
    Q_OBJECT
private slots:
    void roleReachesTheWindows();
};

void TestUpdaterAppRole::roleReachesTheWindows()
{
    auto *application = app::MainApplication::instance();
    QVERIFY(application);
    QCOMPARE(currentAppRole(), QStringLiteral("student"));

    application->loadSkin();
    QVERIFY(application->styleSheet().contains("ui--UpgradeDialogNew QPushButton#btnIgnore"));
    QVERIFY(application->styleSheet().contains("rgba(255,137,46,1)"));

    ui::UpgradeDialogNew window;
    QVERIFY(window.findChild<QProgressBar *>("barPercent")->styleSheet().contains("rgba(255,164,48,1)"));
    auto *titlebar = window.findChild<MyTitlebar *>("wgtCheckTitle");
    QVERIFY(titlebar);
    QVERIFY(titlebar->styleSheet().contains("rgba(255,137,46,1)"));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray program = argc > 0 ? QByteArray(argv[0]) : QByteArray("test");
    QByteArray role("--role=student");
    QByteArray lang("--lang=cn");
    char *arguments[] = {program.data(), role.data(), lang.data(), nullptr};
    int count = 3;
    app::Platform platform;
    platform.processControl = std::make_unique<FakeProcessControl>();
    platform.versionResource = std::make_unique<FakeVersionResource>();
    platform.windowControl = std::make_unique<FakeWindowControl>();
    platform.segmentProbe = std::make_unique<FakeSegmentProbe>();
    platform.installedProducts = std::make_unique<FakeInstalledProducts>();
    app::MainApplication application(count, arguments, std::move(platform));
    TestUpdaterAppRole test;
    // The test runner sees only its own options.
    return QTest::qExec(&test, 1, argv);
}

#include "tst_updaterapprole.moc"
