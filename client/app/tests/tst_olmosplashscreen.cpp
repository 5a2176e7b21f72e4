/*
 * Runs the splash screen's machine check against faked system figures and follows the splash
 * picture from its first message to its deletion. A data table sets what the fake probe reports
 * and how a timer answers the warning popup, because checkEnvironment() does not return while the
 * popup waits. The other two cases leave the probe as it is built: one clicks on the picture, the
 * other ties a web window with a fake view to the splash and reports its page as loaded.
 * initTestCase() comes first and sets the data folder and service address for the whole process.
 */
#include "clientstartup.h"
#include "fakesysprobe.h"
#include "fakewebview.h"
#include "olmosplashscreen.h"
#include "olmowebenginewidget.h"
#include "popupwarningwidget.h"
#include "system/tavrogetsysinfo.h"
#include "testdatahome.h"

#include <QLabel>
#include <QPushButton>
#include <QSplashScreen>
#include <QtTest>

namespace {

// The table gives memory and disk in MiB while the probe takes bytes: 1023 becomes 1023 * 1048576
// = 1072693248.
constexpr quint64 kMiB = 1ull << 20;

// grab() renders the window together with its child widgets, so a popup inside the splash window
// is part of the picture.
void saveScreenshot(QWidget *window, const QString &name)
{
    QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR));
    window->grab().save(QStringLiteral(ORBI_SCREENSHOT_DIR "/") + name);
}

} // namespace

class TestOlmoSplashScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void machineCheck_data();
    void machineCheck();
    void clickDoesNotCloseIt();
    void closesOnceThePageHasLoaded();
};

void TestOlmoSplashScreen::initTestCase()
{
    // Static, so that the object lives on after this function returns, through the test functions
    // that follow.
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    // The lobby window's web package check reaches no one.
    dataHome.useLocalService("http://127.0.0.1:9");
    QCoreApplication::setApplicationName("TavroClient");
    initClientResources();
}

// The memory rows sit one below the limits named in the expected texts: 1023 under 1024 refuses
// the machine, 3899 under 3900 only warns. A refusal offers one button; a warning stops on OK,
// goes on with Cancel, and counts as a stop when the picture is closed.
void TestOlmoSplashScreen::machineCheck_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<int>("totalMB");
    QTest::addColumn<int>("availableMB");
    QTest::addColumn<int>("glFlags"); // -1: no OpenGL at all
    QTest::addColumn<int>("diskMB");
    QTest::addColumn<QString>("click"); // ok, cancel, close (the picture goes), or none expected
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");

    const QString memory = "检测到您的系统内存小于1024MB不支持Orbi运行，请扩展电脑内存";
    const QString graphics = "检测您的显卡驱动不满足Orbi最低使用底线（OpenGL 2.0），请升级您的电脑显卡驱动";
    const QString little = "您检测到的电脑内存小于3900MB，将会影响上课体验，升级内存可能会让您体验优化哦";
    const QString unusual = "系统版本似乎有点特殊，上课体验可能会打折扣哦～ （推荐系统Win7/Win8/Win10）";
    const QStringList quit {"退出"};
    // Listed in the order in which machineCheck() collects them, btnOK before btnCancel.
    const QStringList choice {"换个电脑", "先上课吧"};
    QTest::newRow("good machine") << "12" << 8192 << 4096 << 0x7f << 100000 << "" << false << "" << QStringList();
    QTest::newRow("refused memory") << "12" << 1023 << 900 << 0x7f << 100000 << "ok" << true << memory << quit;
    QTest::newRow("no OpenGL") << "12" << 8192 << 4096 << -1 << 100000 << "ok" << true << graphics << quit;
    QTest::newRow("little memory, go on")
        << "12" << 3899 << 2000 << 0x7f << 100000 << "cancel" << false << little << choice;
    QTest::newRow("little memory, stop") << "12" << 3899 << 2000 << 0x7f << 100000 << "ok" << true << little << choice;
    QTest::newRow("little memory, picture closed")
        << "12" << 3899 << 2000 << 0x7f << 100000 << "close" << true << little << choice;
    QTest::newRow("unknown system, go on")
        << "unknown" << 8192 << 4096 << 0x7f << 100000 << "cancel" << false << unusual << choice;
}

void TestOlmoSplashScreen::machineCheck()
{
    QFETCH(QString, system);
    QFETCH(int, totalMB);
    QFETCH(int, availableMB);
    QFETCH(int, glFlags);
    QFETCH(int, diskMB);
    QFETCH(QString, click);
    QFETCH(bool, stop);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);

    auto probe = std::make_unique<FakeSysProbe>();
    probe->values.productVersion = system;
    probe->values.memory = MemoryFigures {quint64(totalMB) * kMiB, quint64(availableMB) * kMiB};
    // The table's -1 becomes an empty optional; 0x7f is passed on as it is.
    probe->values.openGLVersionFlags = glFlags < 0 ? std::nullopt : std::optional<int>(glFlags);
    probe->values.diskFreeBytes = quint64(diskMB) * kMiB;
    // The probe is moved away here, so its values must be set before. sysInfo is declared ahead of
    // splash, which takes a pointer to it, and is therefore destroyed after it.
    tavroGetSysInfo sysInfo(std::move(probe));

    OlmoSplashScreen splash(&sysInfo);
    splash.showMessage("正在检测硬件环境...");
    QVERIFY(splash.splashWindow()->isVisible());

    // The check waits in the popup; answer it from the event loop it runs.
    QString shownText;
    QStringList shownButtons;
    bool coversSplash = false;
    bool orange = false;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *popup = splash.splashWindow()->findChild<PopupWarningWidget *>();
        // The popup may not exist yet or may still be hidden; the next tick, 10 ms later, looks
        // again.
        if (!popup || !popup->isVisible())
            return;
        // Stopped before answering, so that no later tick adds the buttons a second time.
        answer.stop();
        shownText = popup->findChild<QLabel *>("lblTips")->text();
        for (const char *name : {"btnOK", "btnCancel"}) {
            auto *button = popup->findChild<QPushButton *>(name);
            if (button->isVisible())
                shownButtons << button->text();
        }
        // geometry() is relative to the parent, hence the comparison with rect(), which starts at
        // 0,0, and not with the window's place on the screen.
        coversSplash = popup->geometry() == splash.splashWindow()->rect();
        orange = popup->colorStyle() == PopupWarningWidget::OrangeStyle;
        // One row is enough, as the others would write over the same picture.
        if (QTest::currentDataTag() == QLatin1String("little memory, go on"))
            saveScreenshot(splash.splashWindow(), "splash_warning.png");
        if (click == "close")
            splash.splashWindow()->close();
        else
            QTest::mouseClick(popup->findChild<QPushButton *>(click == "ok" ? "btnOK" : "btnCancel"), Qt::LeftButton);
    });
    answer.start();

    QCOMPARE(splash.checkEnvironment(), stop);
    QCOMPARE(shownText, text);
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(coversSplash, !text.isEmpty());
    QCOMPARE(orange, !text.isEmpty());
}

// A plain QSplashScreen hides itself on a mouse press, so the splash window has to suppress that
// for this to pass.
void TestOlmoSplashScreen::clickDoesNotCloseIt()
{
    tavroGetSysInfo sysInfo(std::make_unique<FakeSysProbe>());
    OlmoSplashScreen splash(&sysInfo);
    QTest::mouseClick(splash.splashWindow(), Qt::LeftButton);
    QTest::mouseDClick(splash.splashWindow(), Qt::LeftButton);
    QVERIFY(splash.splashWindow()->isVisible());
}

void TestOlmoSplashScreen::closesOnceThePageHasLoaded()
{
    tavroGetSysInfo sysInfo(std::make_unique<FakeSysProbe>());
    OlmoSplashScreen splash(&sysInfo);
    splash.showMessage("正在检测更新,当前版本:V1.3.0...");
    QCOMPARE(splash.splashWindow()->message(), QString("正在检测更新,当前版本:V1.3.0..."));
    saveScreenshot(splash.splashWindow(), "splash.png");

    OlmoWebEngineWidget::Collaborators collaborators;
    FakeWebView *view = nullptr;
    collaborators.createView = [&view](QWidget *parent) {
        return view = new FakeWebView(parent);
    };
    // Does nothing, so the test process keeps running should the window ask to quit.
    collaborators.quit = [] {
    };
    OlmoWebEngineWidget window("Orbi", nullptr, std::move(collaborators));
    // Connected before finishLoad(), since a signal emitted earlier would be lost to the splash.
    connect(&window, &OlmoWebEngineWidget::sigLoadFinished, &splash, &OlmoSplashScreen::onFinish);
    QTRY_COMPARE(view->loads().size(), 1);
    view->finishLoad(true);
    // A QPointer turns null when the widget is deleted, which a plain pointer could not show.
    QPointer<QSplashScreen> splashWindow = splash.splashWindow();
    QTRY_VERIFY(!splashWindow); // closed and deleted
    QVERIFY(!splash.splashWindow());
    splash.showMessage("late text"); // harmless once the picture is gone
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestOlmoSplashScreen)
#include "tst_olmosplashscreen.moc"
