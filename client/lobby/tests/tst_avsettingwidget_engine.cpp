// The lobby's settings dialog over the RTC engine controller and this
// machine's engine with its test-pattern camera: the preview shows the
// camera's pictures. Leaves a screenshot of the dialog under the build folder.
#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "avsettingwidget.h"
#include "i420buffer.h"
#include "testdatahome.h"
#include "testpattern.h"
#include "testpatternengine.h"

#include <QComboBox>
#include <QDir>
#include <QtTest>

namespace {

QByteArray patternBytes(int width, int height, uint64_t number)
{
    capture::I420Buffer buffer(width, height);
    capture::drawTestPattern(buffer, number);
    return QByteArray(reinterpret_cast<const char *>(buffer.dataY()), width * height)
        + QByteArray(reinterpret_cast<const char *>(buffer.dataU()), width * height / 4)
        + QByteArray(reinterpret_cast<const char *>(buffer.dataV()), width * height / 4);
}

} // namespace

class TestAVSettingWidgetEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lobbyPreviewShowsTheTestPattern();

private:
    TestDataHome m_home; // also sweeps what the log writes after the test
};

void TestAVSettingWidgetEngine::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestAVSettingWidgetEngine::lobbyPreviewShowsTheTestPattern()
{
    AgoraDeviceManager devices;
    AgoraController controller(testPatternEngine(&devices));
    controller.init();
    QVERIFY(controller.rtcEngine());

    AVSettingWidget dialog(false, nullptr, false, &controller, &devices);
    dialog.init();
    dialog.show();
    QVERIFY(dialog.findChild<QComboBox *>("combCarmera")->isEnabled());
    QCOMPARE(dialog.cameraIds().first(), QString("testpattern"));

    // Pictures arrive and are converted; the last one is one of the
    // pattern's, converted as the converter converts the pattern itself.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.preview().picture().isNull(), 20000);
    const QImage shown = dialog.preview().picture().copy();
    QCOMPARE(shown.size(), QSize(640, 480));
    bool matched = false;
    PreviewFrameConverter reference;
    for (uint64_t number = 0; number < 600 && !matched; ++number) {
        QVERIFY(reference.convert(patternBytes(640, 480, number), 640, 480));
        matched = reference.picture() == shown;
    }
    QVERIFY2(matched, "the preview is not a picture of the test pattern");

    QTest::qWait(AVSettingWidget::kFadeMs + 200); // the panel faded in
    const QString folder = QStringLiteral(ORBI_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(dialog.grab().save(folder + "/avsettingwidget_lobby.png"));

    // OK stops the preview: no picture is converted any more.
    QSignalSpy ok(&dialog, &AVSettingWidget::sigOkClicked);
    dialog.on_btnOk_clicked();
    QCOMPARE(ok.count(), 1);
    QTest::qWait(300);
    const QImage last = dialog.preview().picture().copy();
    QTest::qWait(500);
    QVERIFY(dialog.preview().picture() == last);
}

QTEST_MAIN(TestAVSettingWidgetEngine)
#include "tst_avsettingwidget_engine.moc"
