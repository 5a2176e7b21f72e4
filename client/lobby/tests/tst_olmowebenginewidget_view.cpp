// The lobby window with the real web view and our own lobby page, under an X
// server of the test's own: the page reaches the bridge through the channel,
// signs in, and a page from elsewhere finds no bridge. Screenshots of the
// lobby at its login and course-list sizes.
#include "olmowebenginewidget.h"
#include "qtwebengineview.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "util/fileutils.h"
#include "util/screenscale.h"
#include "webpackageupdate.h"
#include "widgettestbench.h"

#include <QApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QtTest>

#include <unistd.h>

class TestOlmoWebEngineWidgetView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lobbyPageDrivesTheBridge();

private:
    // The page's answer to a script, waited for.
    QVariant evaluate(const QString &script);
    bool waitForScript(const QString &script, const QVariant &expected, int timeoutMs = 30000);
    void screenshot(const QString &name);

    WidgetTestBench m_bench;
    std::unique_ptr<LessonServices> m_services;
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

void TestOlmoWebEngineWidgetView::lobbyPageDrivesTheBridge()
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
    m_window = std::make_unique<OlmoWebEngineWidget>("Orbi", nullptr, std::move(collaborators));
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
