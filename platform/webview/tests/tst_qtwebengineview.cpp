// The view on QtWebEngine under an X server of the test's own: a page of the
// package reaches the bridge through the channel, a page elsewhere does not.
#include "qtwebengineview.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <unistd.h>

namespace {
class RecordingBridge : public QObject
{
    Q_OBJECT
public:
    QStringList heard;

public slots:
    QVariant version() const { return QStringLiteral("1.3.0"); }
    void report(const QString &text) { heard.append(text); }
};

// The test page, put into folder.
QString writePage(const QString &folder)
{
    const QString target = folder + QStringLiteral("/index.html");
    if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(PAGE_DIR "/lobby.html"), target))
        return QString();
    return target;
}
} // namespace

class TestQtWebEngineView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bridgeOnlyForPackagePages_data();
    void bridgeOnlyForPackagePages();

private:
    QTemporaryDir m_dir;
};

void TestQtWebEngineView::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestQtWebEngineView::bridgeOnlyForPackagePages_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::newRow("package page") << "config/dist"
                                  << "version 1.3.0";
    QTest::newRow("page elsewhere") << "downloads"
                                    << "no channel";
}

void TestQtWebEngineView::bridgeOnlyForPackagePages()
{
    QFETCH(QString, folder);
    QFETCH(QString, title);

    const QString page = writePage(m_dir.filePath(folder));
    QVERIFY(!page.isEmpty());
    RecordingBridge bridge;
    QtWebEngineView view;
    BridgeScope scope;
    scope.addFolder(m_dir.filePath(QStringLiteral("config/dist")));
    view.setBridgeScope(scope);
    view.setBridge(QStringLiteral("tavro"), &bridge);
    view.resize(400, 300);
    view.show();

    QSignalSpy finished(&view, &WebView::loadFinished);
    view.load(QUrl::fromLocalFile(page).toString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(view.page()->title(), title, 30000);
    QCOMPARE(bridge.heard, title.startsWith(QLatin1String("version")) ? QStringList {"1.3.0"} : QStringList());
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
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    TestQtWebEngineView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtwebengineview.moc"
