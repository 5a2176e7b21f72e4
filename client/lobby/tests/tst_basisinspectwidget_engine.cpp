// The device check wizard over the RTC engine controller and this machine's
// engine with its test-pattern camera; leaves screenshots of its start,
// network result, camera and result pages under the build folder.
#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "basisinspectwidget.h"
#include "testdatahome.h"
#include "testpatternengine.h"
#include "util/screenscale.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestBasisInspectWidgetEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wizardPages();

private:
    TestDataHome m_home; // also sweeps what the log writes after the test
};

void TestBasisInspectWidgetEngine::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Sizes as designed: a 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestBasisInspectWidgetEngine::wizardPages()
{
    AgoraDeviceManager devices;
    AgoraController controller(testPatternEngine(&devices));
    controller.init();
    QVERIFY(controller.rtcEngine());

    QWidget shell;
    shell.resize(1100, 720);
    shell.setStyleSheet(QStringLiteral("QWidget#shell{background:#F3F5F9;}"));
    shell.setObjectName(QStringLiteral("shell"));
    BasisInspectWidget wizard(&shell, &controller, &devices);
    wizard.resize(shell.size());
    shell.show();
    const QString folder = QStringLiteral(ORBI_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    const auto save = [&](const char *name) {
        QVERIFY(shell.grab().save(folder + "/" + name));
    };
    const auto click = [&](const char *name) {
        wizard.findChild<QPushButton *>(QLatin1String(name))->click();
    };

    save("basisinspect_start.png");
    click("btnStartTest");
    wizard.onVideoNetworkStatus(1); // the engine's own grade may take its time
    save("basisinspect_network.png");

    click("btnNextStep");
    QCOMPARE(wizard.cameraIds().first(), QString("testpattern"));
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.preview().picture().isNull(), 20000);
    QTest::qWait(200);
    save("basisinspect_camera.png");

    click("btnCaremaGood");
    click("btnMicGood");
    click("btnSoundGood");
    save("basisinspect_result.png");
    click("btnComplete");
}

QTEST_MAIN(TestBasisInspectWidgetEngine)
#include "tst_basisinspectwidget_engine.moc"
