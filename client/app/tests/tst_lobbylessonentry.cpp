// The program's own lobby window, its web page stood in for, entering a
// lesson through its bridge against the local lesson services with the
// engine's test-pattern camera: the class window or the recording room opens
// in place of the lobby, and the lobby returns when it closes.
#include "agoracontroller.h"
#include "avsettingwidget.h"
#include "clientstartup.h"
#include "desktoppanel.h"
#include "fakesysprobe.h"
#include "fakewebview.h"
#include "localpeer.h"
#include "log/tavrolog.h"
#include "mainwindow.h"
#include "olmowebenginebridge.h"
#include "olmowebenginewidget.h"
#include "popupwarningwidget.h"
#include "recordroom.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "system/tavrogetsysinfo.h"
#include "testdatahome.h"
#include "videomovablewidget.h"
#include "widgettestbench.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The top-level window of that class that is shown now.
QWidget *shownWindow(const QString &className)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(className.toLatin1().constData()))
            return widget;
    return nullptr;
}

// How many colours the picture holds, up to a few hundred.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 300; y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Where the widget shows on the screen, window or not.
QRect onScreen(const QWidget *widget)
{
    return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString placeText(const QWidget *widget)
{
    const QRect place = onScreen(widget);
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(widget->objectName())
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height());
}

} // namespace

class TestLobbyLessonEntry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void lessonWindowOpensFromTheLobby_data();
    void lessonWindowOpensFromTheLobby();
    void laterLaunchWithUgeeShowsThePenConsole();
    void loginOnAnotherDeviceReloadsTheLobby();

private:
    std::unique_ptr<OlmoWebEngineWidget> showLobby();
    // The lesson window the entry opened in place of the lobby.
    QWidget *enterLesson(OlmoWebEngineWidget &lobby, const QString &entry, const QString &windowClass);
    // The entry's settings dialog, shown; null when the entry was refused.
    AVSettingWidget *openSettings(OlmoWebEngineWidget &lobby, const QString &entry);
    // Confirms the dialog: the lesson window that opens, or null.
    QWidget *confirmSettings(AVSettingWidget *dialog, const QString &windowClass);

    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<tavroGetSysInfo> m_machine;
};

void TestLobbyLessonEntry::initTestCase()
{
    // Kept to the end of the process: the log writer flushes at exit.
    static TestDataHome home;
    QVERIFY(home.isValid());
    TavroLog::instance()->start();
    QString error;
    m_services = startForClient(home.dataHome() + "/services", &error);
    QVERIFY2(m_services, qPrintable(error));
    writeSetting(userSettingsFile(), "Rtc", "camera", "testpattern");
    // A machine that passes the entry's check.
    m_machine = std::make_unique<tavroGetSysInfo>(std::make_unique<FakeSysProbe>());
    initClientResources();
    installLessonTransports();
}

void TestLobbyLessonEntry::cleanupTestCase()
{
    // As the lobby window does: the engine ends before the program.
    AgoraController::releaseInstance();
}

void TestLobbyLessonEntry::lessonWindowOpensFromTheLobby_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("corner"); // "Window"/"corner"
    QTest::newRow("recording room") << "enterRecord"
                                    << "RecordRoom"
                                    << "";
    QTest::newRow("class") << "enterRoom"
                           << "MainWindow"
                           << "";
    // Two clients on one desktop: each window in its half of the screen.
    QTest::newRow("recording room, bottom-right") << "enterRecord"
                                                  << "RecordRoom"
                                                  << "bottom-right";
    QTest::newRow("class, top-left") << "enterRoom"
                                     << "MainWindow"
                                     << "top-left";
}

std::unique_ptr<OlmoWebEngineWidget> TestLobbyLessonEntry::showLobby()
{
    OlmoWebEngineWidget::Collaborators shell = lobbyWindowCollaborators();
    shell.createView = [](QWidget *parent) {
        return new FakeWebView(parent);
    };
    shell.bridge.sysInfo = m_machine.get();
    shell.bridge.screenSize = QSize(1920, 1080);
    auto lobby = std::make_unique<OlmoWebEngineWidget>(QStringLiteral("Orbi"), nullptr, shell);
    lobby->resize(1280, 800);
    lobby->QWidget::show();
    if (!QTest::qWaitForWindowExposed(lobby.get()))
        return nullptr;
    return lobby;
}

QWidget *TestLobbyLessonEntry::enterLesson(OlmoWebEngineWidget &lobby, const QString &entry, const QString &windowClass)
{
    return confirmSettings(openSettings(lobby, entry), windowClass);
}

AVSettingWidget *TestLobbyLessonEntry::openSettings(OlmoWebEngineWidget &lobby, const QString &entry)
{
    OlmoWebEngineBridge *bridge = lobby.bridge();
    const QVariant answer = entry == "enterRecord"
        ? bridge->enterRecord("t1", "Tea")
        : bridge->enterRoom("C1", "L1", "S1", 1, "t1", "Tea", "R100", "t1@example.com");
    auto *dialog = lobby.findChild<AVSettingWidget *>("lessonSettings");
    return answer == QVariant(QString()) && dialog && dialog->isVisible() ? dialog : nullptr;
}

QWidget *TestLobbyLessonEntry::confirmSettings(AVSettingWidget *dialog, const QString &windowClass)
{
    if (!dialog)
        return nullptr;
    emit dialog->sigOkClicked();
    QWidget *window = nullptr;
    // A window that never shows is a null the caller's check reports.
    if (!QTest::qWaitFor([&] { return (window = shownWindow(windowClass)) != nullptr; }, 20000))
        return nullptr;
    return window;
}

void TestLobbyLessonEntry::lessonWindowOpensFromTheLobby()
{
    QFETCH(QString, entry);
    QFETCH(QString, windowClass);
    QFETCH(QString, corner);
    writeSetting(userSettingsFile(), "Window", "corner", corner);
    // Two clients on one desktop with a panel along its bottom: every window
    // of this one keeps to its half of what the panel leaves, so that none
    // covers the other client's windows or hides under the panel.
    const int panelHeight = 40;
    QRect half;
    const auto noPanel = qScopeGuard([&half] {
        if (!half.isEmpty())
            setBottomPanel(0);
    });
    if (!corner.isEmpty()) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const int middle = screen.width() / 2;
        const int height = screen.height() - panelHeight;
        half
            = corner.endsWith("left") ? QRect(0, 0, middle, height) : QRect(middle, 0, screen.width() - middle, height);
        QVERIFY(setBottomPanel(panelHeight));
    }
    auto lobby = showLobby();
    QVERIFY(lobby);
    OlmoWebEngineBridge *bridge = lobby->bridge();
    if (!half.isEmpty()) {
        // The course list, as after a login: its own size is wider than the half.
        lobby->show(false);
        QTRY_VERIFY2(half.contains(onScreen(lobby.get())), qPrintable(placeText(lobby.get())));
        const QRect lobbyPlace = onScreen(lobby.get());
        QCOMPARE(corner.startsWith("top") ? lobbyPlace.top() : lobbyPlace.bottom(),
                 corner.startsWith("top") ? half.top() : half.bottom());
        QCOMPARE(corner.endsWith("left") ? lobbyPlace.left() : lobbyPlace.right(),
                 corner.endsWith("left") ? half.left() : half.right());
        QVERIFY(bridge->inspectDeviceTest().toString().isEmpty());
        QPointer<QWidget> deviceCheck = bridge->deviceCheck();
        QVERIFY(deviceCheck && deviceCheck->isVisible());
        QVERIFY2(half.contains(onScreen(deviceCheck)), qPrintable(placeText(deviceCheck)));
        delete deviceCheck;
    }
    AVSettingWidget *dialog = openSettings(*lobby, entry);
    QVERIFY(dialog);
    if (!half.isEmpty())
        QVERIFY2(half.contains(onScreen(dialog)), qPrintable(placeText(dialog)));
    QPointer<QWidget> window = confirmSettings(dialog, windowClass);
    QVERIFY(window);
    QVERIFY(!lobby->isVisible());
    // Nothing of the window reaches into the other half, where the other
    // client's window is, or under the panel.
    if (!half.isEmpty())
        QTRY_COMPARE(window->frameGeometry(), half);

    if (auto *room = qobject_cast<RecordRoom *>(window.data())) {
        // The camera previews the test pattern.
        QTRY_VERIFY_WITH_TIMEOUT(room->cameraWidget()->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(colourCount(room->cameraWidget()->grab().toImage()) > 20, 20000);
        QDir().mkpath(ORBI_SCREENSHOT_DIR);
        QVERIFY(saveScreenshot(*room, QStringLiteral(ORBI_SCREENSHOT_DIR "/record_room.png")));
        QTest::mouseClick(room->findChild<QWidget *>("btnClose"), Qt::LeftButton);
    } else {
        QMetaObject::invokeMethod(window, "onQuit");
    }
    QTRY_VERIFY_WITH_TIMEOUT(lobby->isVisible(), 20000);
    QTRY_VERIFY(!window);
    // Busy no more: the next entry opens its dialog again.
    QCOMPARE(bridge->enterRecord("t1", "Tea"), QVariant(QString()));
}

// A later launch of the program with "ugee" reaches the running copy, as the
// program wires its instance peer to the lobby, and opens the class window's
// pen point console.
void TestLobbyLessonEntry::laterLaunchWithUgeeShowsThePenConsole()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    LocalPeer running(nullptr, QFileInfo(QStringLiteral(ORBI_CLIENT)).canonicalFilePath());
    QVERIFY(!running.isClient());
    auto lobby = showLobby();
    QVERIFY(lobby);
    connect(&running, &InstancePeer::messageReceived, lobby.get(), &OlmoWebEngineWidget::slotMsgRe);
    QPointer<MainWindow> window = qobject_cast<MainWindow *>(enterLesson(*lobby, "enterRoom", "MainWindow"));
    QVERIFY(window);
    QVERIFY(!window->penDebugConsole());

    QProcess later;
    later.start(QStringLiteral(ORBI_CLIENT), {"ugee"});
    QVERIFY(later.waitForFinished(60000));
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window->penDebugConsole() && window->penDebugConsole()->isVisible(), 20000);

    QMetaObject::invokeMethod(window, "onQuit");
    QTRY_VERIFY_WITH_TIMEOUT(lobby->isVisible(), 20000);
}

// The engine reports a login of the same account elsewhere; its popup's OK
// closes the class window and the lobby loads its start page again.
void TestLobbyLessonEntry::loginOnAnotherDeviceReloadsTheLobby()
{
    auto lobby = showLobby();
    QVERIFY(lobby);
    auto *view = qobject_cast<FakeWebView *>(lobby->view());
    QVERIFY(view);
    // The start page loads once the web package check is answered, which on
    // a busy machine may be after the lesson window opened: that first load
    // is no reload.
    QTRY_VERIFY_WITH_TIMEOUT(!view->loads().isEmpty(), 20000);
    QPointer<QWidget> window = enterLesson(*lobby, "enterRoom", "MainWindow");
    QVERIFY(window);
    const int loads = view->loads().size();

    emit AgoraController::instance()->signalSessionOff();
    PopupWarningWidget *popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = window->findChild<PopupWarningWidget *>()) && popup->isVisible(), 20000);
    popup->findChild<QPushButton *>("btnOK")->click();

    QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
    QVERIFY(lobby->isVisible());
    QCOMPARE(view->loads().size(), loads + 1);
}

QTEST_MAIN(TestLobbyLessonEntry)
#include "tst_lobbylessonentry.moc"
