// The lobby window with the real web view and our own lobby page, under an X
// server of the test's own: the page reaches the bridge through the channel,
// signs in, and a page from elsewhere finds no bridge. Screenshots of the
// lobby at its login and course-list sizes. Its two notices, on a desktop
// with a window manager: they come back with a lobby minimised and
// restored, lie on the page as cards with the page round their corners, and
// keep off the login form's accounts.
#include "boardchangequeues.h"
#include "desktopmanagers.h"
#include "noticelook.h"
#include "olmowebenginewidget.h"
#include "qtwebengineview.h"
#include "scriptedstore.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "signalwaits.h"
#include "util/fileutils.h"
#include "util/screenscale.h"
#include "webpackageupdate.h"
#include "widgets/popupinforwidget.h"
#include "widgettestbench.h"
#include "xwindows.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QWebEnginePage>
#include <QtTest>

#include <unistd.h>

Q_DECLARE_METATYPE(DesktopManagers::Managers)

namespace {

// The window the notice shows in, as the X server has it (its own, never
// made anew by asking for it).
XWindow shownAs(const QWidget *notice)
{
    return xWindow(notice->nativeParentWidget()->winId());
}

// The page's own background, round the notices' cards.
const QColor kPageColor(0xf5, 0xf7, 0xfb);
// The fixture's teacher, the page's first account.
const QString kTeacherId = QStringLiteral("teacher01@orbi.example");

} // namespace

class TestOlmoWebEngineWidgetView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void lobbyPageDrivesTheBridge();
    void noticesComeBackWithTheLobby_data();
    void noticesComeBackWithTheLobby();
    void noticesKeepOffTheLoginFormsAccounts_data();
    void noticesKeepOffTheLoginFormsAccounts();

private:
    // The page's answer to a script, waited for.
    QVariant evaluate(const QString &script);
    bool waitForScript(const QString &script, const QVariant &expected, int timeoutMs = 30000);
    void screenshot(const QString &name);
    // The window's parts, with the real view and nothing outside the test.
    OlmoWebEngineWidget::Collaborators realView();
    // The lobby on its page, on a desktop run by those managers, signed in
    // as the teacher, with both its notices shown: an end of class the
    // services refused once, and board changes of a closed class waiting.
    void makeLobbyWithBothNotices(DesktopManagers::Managers managers);
    QList<QWidget *> notices() const;
    // Why the screen does not show each notice as its card on the page.
    QString whyNoticesAreNotCards() const;

    WidgetTestBench m_bench;
    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<DesktopManagers> m_desktop;
    ScriptedStore m_store;
    std::unique_ptr<BoardChangeQueues> m_boardChanges; // outlives the window
    QObject m_board;
    QtWebEngineView *m_view = nullptr;
    std::unique_ptr<OlmoWebEngineWidget> m_window;
};

void TestOlmoWebEngineWidgetView::initTestCase()
{
    QString error;
    m_services = startForClient(m_bench.filePath(QStringLiteral("services")), &error);
    QVERIFY2(m_services, qPrintable(error));
    // The installed package, as the build places it beside the program.
    QVERIFY(copyDir(QStringLiteral(LOBBY_DIST), WebPackageUpdate::installedPackageDir(), true));
}

void TestOlmoWebEngineWidgetView::cleanup()
{
    m_window.reset();
    m_boardChanges.reset();
    m_desktop.reset();
    // An end still on its way was kept for the account's next login.
    QDir(userWaitingDir(kTeacherId)).removeRecursively();
}

QVariant TestOlmoWebEngineWidgetView::evaluate(const QString &script)
{
    QVariant result;
    bool done = false;
    m_view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("the page did not answer in time: %s", qPrintable(script));
    return result;
}

bool TestOlmoWebEngineWidgetView::waitForScript(const QString &script, const QVariant &expected, int timeoutMs)
{
    return QTest::qWaitFor([&] { return evaluate(script) == expected; }, timeoutMs);
}

void TestOlmoWebEngineWidgetView::screenshot(const QString &name)
{
    // The view draws with OpenGL: the screen's picture of the window shows it.
    QTest::qWait(300);
    const QImage image = m_window->screen()->grabWindow(m_window->winId()).toImage();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(image.save(QStringLiteral(SCREENSHOT_DIR "/") + name));
}

OlmoWebEngineWidget::Collaborators TestOlmoWebEngineWidgetView::realView()
{
    OlmoWebEngineWidget::Collaborators collaborators;
    collaborators.createView = [this](QWidget *parent) {
        return m_view = new QtWebEngineView(parent);
    };
    collaborators.updateEnvironment.quit = [] {
    };
    collaborators.updateEnvironment.openUrl = [](const QUrl &) {
        return true;
    };
    collaborators.quit = [] {
    };
    return collaborators;
}

void TestOlmoWebEngineWidgetView::lobbyPageDrivesTheBridge()
{
    m_window = std::make_unique<OlmoWebEngineWidget>("Orbi", nullptr, realView());
    QSignalSpy loaded(m_window.get(), &OlmoWebEngineWidget::sigLoadFinished);
    QVERIFY(loaded.wait(90000));
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->size(), scaledQSize(QSize(682, 382)));

    // The page asked the bridge for the version through the channel.
    QVERIFY(waitForScript("document.getElementById('version').textContent", "Orbi 1.3.0"));
    QVERIFY(waitForScript("document.querySelectorAll('.account').length", 2));
    screenshot("lobby_login.png");

    // Signing in as the teacher: the course list, at its size.
    evaluate("document.querySelector('.account').click()");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), scaledQSize(QSize(1140, 700)), 30000);
    QVERIFY(m_window->isLoggedIn());
    QVERIFY(waitForScript("document.querySelectorAll('#lessons li').length", 1));
    screenshot("lobby_courses.png");

    // The same page from another folder finds no bridge.
    const QString elsewhere = m_bench.filePath("downloads/dist");
    QVERIFY(copyDir(QStringLiteral(LOBBY_DIST), elsewhere, true));
    QSignalSpy viewLoaded(m_view, &WebView::loadFinished);
    m_view->load(QUrl::fromLocalFile(elsewhere + "/index.html").toString());
    QVERIFY(viewLoaded.wait(60000));
    QVERIFY(waitForScript("document.getElementById('notice').textContent", "这个页面需要在 Orbi 客户端中打开。"));
    QCOMPARE(evaluate("typeof qt === 'undefined' || !qt.webChannelTransport"), QVariant(true));
    m_window.reset();
}

void TestOlmoWebEngineWidgetView::makeLobbyWithBothNotices(DesktopManagers::Managers managers)
{
    m_desktop = std::make_unique<DesktopManagers>(managers);
    QString error;
    QVERIFY2(m_desktop->start(&error), qPrintable(error));
    m_store.hold = true;
    m_store.held.clear();
    m_boardChanges = std::make_unique<BoardChangeQueues>(&m_store, fastQueueLimits(), &userWaitingDir);
    OlmoWebEngineWidget::Collaborators collaborators = realView();
    collaborators.bridge.boardChanges = m_boardChanges.get();
    collaborators.bridge.classOverFirstPauseMs = 60000;
    m_window = std::make_unique<OlmoWebEngineWidget>("Orbi", nullptr, std::move(collaborators));
    QSignalSpy loaded(m_window.get(), &OlmoWebEngineWidget::sigLoadFinished);
    QVERIFY(loaded.wait(90000));
    QVERIFY(waitForScript("document.querySelectorAll('.account').length", 2));
    evaluate("document.querySelector('.account').click()");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), scaledQSize(QSize(1140, 700)), 30000);
    QVERIFY(waitForScript("document.querySelectorAll('#lessons li').length", 1));

    SessionData *record = SessionInfo::instance()->data();
    QVERIFY(record && record->isTeacher() && record->userId == kTeacherId);
    record->roomId = "R1002";
    record->classStatus = 1;
    m_services->queueReplies("/durazud/service_admin_platform/realityClassTimeNew", {HttpReply::json("{}", 502)});
    QVERIFY(QMetaObject::invokeMethod(m_window->bridge(), "requestClassOver"));
    BoardChangeQueue *queue = m_boardChanges->use(record->userId, "R1002", 0, &m_board);
    for (const char *shape : {"s0", "s1"})
        queue->add("R1002", "0", "MAINPANEL", "0", shape, "{}");
    m_boardChanges->letGo(queue, &m_board);
    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 2, 30000);
    for (QWidget *notice : notices())
        QTRY_VERIFY(shownAs(notice).viewable);
}

QList<QWidget *> TestOlmoWebEngineWidgetView::notices() const
{
    QList<QWidget *> shown;
    for (QWidget *notice : {m_window->bridge()->classOverNotice(), m_window->bridge()->boardChangesNotice()}) {
        if (notice && notice->isVisible())
            shown << notice;
    }
    return shown;
}

QString TestOlmoWebEngineWidgetView::whyNoticesAreNotCards() const
{
    const QImage screen = shownScreen();
    const int radius = qRound(PopupInforWidget::kCornerRadius * m_window->devicePixelRatioF());
    for (const QWidget *notice : notices()) {
        const QString why = whyNotACard(screen, shownAs(notice).geometry, kPageColor, radius);
        if (!why.isEmpty())
            return notice->objectName() + QStringLiteral(": ") + why;
    }
    return QString();
}

void TestOlmoWebEngineWidgetView::noticesComeBackWithTheLobby_data()
{
    QTest::addColumn<DesktopManagers::Managers>("managers");
    QTest::newRow("openbox") << DesktopManagers::Managers(DesktopManagers::WindowManager);
    QTest::newRow("openbox and xcompmgr") << (DesktopManagers::WindowManager | DesktopManagers::Compositor);
}

// A teacher minimises the lobby through the window manager while an end of
// class and board changes wait, and picks it again there: it comes back,
// and stays, with both notices on its page.
void TestOlmoWebEngineWidgetView::noticesComeBackWithTheLobby()
{
    QFETCH(DesktopManagers::Managers, managers);
    makeLobbyWithBothNotices(managers);
    if (QTest::currentTestFailed())
        return;
    const QString notCards = waitUntilRight([this] { return whyNoticesAreNotCards(); });
    QVERIFY2(notCards.isEmpty(), qPrintable(notCards));

    const QList<QWidget *> shown = notices();
    QVERIFY(xdotool({QStringLiteral("windowminimize"), QString::number(m_window->winId())}));
    QTRY_COMPARE_WITH_TIMEOUT(wmState(m_window->winId()), QStringLiteral("Iconic"), 30000);
    for (const QWidget *notice : shown)
        QTRY_VERIFY(!shownAs(notice).viewable);
    // Picked again a moment later, as a person does.
    QTest::qWait(1000);
    QVERIFY(xdotool({QStringLiteral("windowactivate"), QString::number(m_window->winId())}));
    QTRY_COMPARE_WITH_TIMEOUT(wmState(m_window->winId()), QStringLiteral("Normal"), 30000);
    QList<WId> noticeWindows;
    for (const QWidget *notice : shown)
        noticeWindows << notice->nativeParentWidget()->winId();
    const QString notBack = whyNotShownThroughout(m_window->winId(), noticeWindows, 3000);
    QVERIFY2(notBack.isEmpty(), qPrintable(notBack));
    QCOMPARE(notices(), shown);
    // The page is drawn again round them.
    const QString notCardsAgain = waitUntilRight([this] { return whyNoticesAreNotCards(); });
    QVERIFY2(notCardsAgain.isEmpty(), qPrintable(notCardsAgain));
}

void TestOlmoWebEngineWidgetView::noticesKeepOffTheLoginFormsAccounts_data()
{
    QTest::addColumn<DesktopManagers::Managers>("managers");
    QTest::newRow("openbox") << DesktopManagers::Managers(DesktopManagers::WindowManager);
}

// A teacher logs out while an end of class and board changes wait: the
// lobby shrinks to the login form, and neither notice lies on an account.
void TestOlmoWebEngineWidgetView::noticesKeepOffTheLoginFormsAccounts()
{
    QFETCH(DesktopManagers::Managers, managers);
    makeLobbyWithBothNotices(managers);
    if (QTest::currentTestFailed())
        return;
    m_window->bridge()->logout();
    auto *question = m_window->findChild<QWidget *>(QStringLiteral("logoutWarning"));
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), scaledQSize(QSize(682, 382)), 30000);
    QVERIFY(waitForScript("document.querySelectorAll('.account').length", 2));
    QCOMPARE(notices().size(), 2);

    const QVariantList accounts
        = evaluate("Array.from(document.querySelectorAll('.account')).map(function (a) {"
                   "  var r = a.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })")
              .toList();
    QCOMPARE(accounts.size(), 2);
    const qreal zoom = m_view->page()->zoomFactor();
    const QPoint page = m_view->mapToGlobal(QPoint());
    const QRect lobby = xWindow(m_window->winId()).geometry;
    for (const QWidget *notice : notices()) {
        const QRect card = shownAs(notice).geometry;
        QVERIFY2(lobby.contains(card), qPrintable(QStringLiteral("%1 is not on the lobby").arg(notice->objectName())));
        for (const QVariant &account : accounts) {
            const QVariantList box = account.toList();
            const QRect onScreen
                = QRectF(box[0].toReal() * zoom, box[1].toReal() * zoom, box[2].toReal() * zoom, box[3].toReal() * zoom)
                      .toAlignedRect()
                      .translated(page);
            QVERIFY2(!card.intersects(onScreen),
                     qPrintable(QStringLiteral("%1 at %2,%3 lies on an account at %4,%5")
                                    .arg(notice->objectName())
                                    .arg(card.x())
                                    .arg(card.y())
                                    .arg(onScreen.x())
                                    .arg(onScreen.y())));
        }
    }
}

int main(int argc, char **argv)
{
    // Chromium refuses to run as root inside its sandbox; only this test's
    // run goes without it.
    if (geteuid() == 0) {
        qInfo("running as root: the web engine's sandbox is off for this test");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's caches stay out of the user's folders.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.filePath("cache").toUtf8());
    QApplication app(argc, argv);
    TestOlmoWebEngineWidgetView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_olmowebenginewidget_view.moc"
