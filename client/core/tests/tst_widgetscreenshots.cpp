// Renders the popups, the toast and reminder rows into PNG files in the build
// folder so that a person can look at them.
#include "util/screenscale.h"
#include "widgets/olmoremaindtips.h"
#include "widgets/popupinforwidget.h"
#include "widgets/popuptipswidget.h"

#include "testimages.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QtTest>

// The data rows hold exact pixel sizes, which depend on the screen metrics fixed before the first
// test runs.
class TestWidgetScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void popups_data();
    void popups();
    void toast();
    void reminderRows_data();
    void reminderRows();

private:
    void save(QWidget &widget, const QString &name, const QSize &expectedSize);
    QDir m_dir;
};

void TestWidgetScreenshots::initTestCase()
{
    // Sizes as designed: a 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
    // SCREENSHOT_DIR is a string literal supplied by the build. mkpath() also succeeds when the
    // folder is already there.
    m_dir = QDir(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(m_dir.mkpath("."));
}

void TestWidgetScreenshots::cleanupTestCase()
{
    // Puts default metrics back, so the fixed ones do not outlast these tests.
    setScreenMetrics(ScreenMetrics());
}

void TestWidgetScreenshots::save(QWidget &widget, const QString &name, const QSize &expectedSize)
{
    // The image size is in device pixels, so the expected sizes hold at a device pixel ratio of 1.
    // A wrong size or an empty picture ends the function before a PNG is written.
    const QImage image = widget.grab().toImage();
    QCOMPARE(image.size(), expectedSize);
    QVERIFY2(imageHasContent(image), qPrintable(name));
    const QString path = m_dir.filePath(name);
    QVERIFY(image.save(path));
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestWidgetScreenshots::popups_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("popupSize");
    QTest::newRow("notice") << 0 << true << "课件加载失败，请稍后再试"
                            << "popup_notice.png" << QSize(240, 100);
    // The only row that is not centred: the popup covers the whole 480 by 300 window instead of
    // taking 240 by 100.
    QTest::newRow("loading overlay") << 2 << false << "正在加载课件，请稍候..."
                                     << "popup_loading.png" << QSize(480, 300);
    QTest::newRow("retry") << 3 << true << "网络连接失败"
                           << "popup_retry.png" << QSize(240, 100);
    QTest::newRow("spinner only") << 4 << true << ""
                                  << "popup_spinner.png" << QSize(240, 100);
}

void TestWidgetScreenshots::popups()
{
    QFETCH(int, type);
    QFETCH(bool, centred);
    QFETCH(QString, text);
    QFETCH(QString, file);
    QFETCH(QSize, popupSize);
    // A light window under the popup, as in the client.
    QWidget window;
    window.resize(480, 300);
    // A sheet without a selector also reaches child widgets, unless they set a background of their
    // own.
    window.setStyleSheet("background-color:#f4f6fb;");
    auto *popup = new PopupInforWidget(&window, PopupInforType(type), centred, false);
    popup->setText(text);
    window.show();
    popup->show();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(popup->graphicsEffect());
    // The popup's opacity reaches its final value some time after show(), and a grab before that
    // would catch it too faint.
    QTRY_COMPARE_WITH_TIMEOUT(effect->opacity(), PopupInforWidget::kOpacity, 10000);
    QCOMPARE(popup->size(), popupSize);
    // Grabs the window, not the popup, so the picture shows the popup against its background. That
    // is why the size is the window's in every row.
    save(window, file, QSize(480, 300));
}

void TestWidgetScreenshots::toast()
{
    PopupTipsWidget toast;
    // grab() also renders a widget that was never shown, so the toast needs no window or wait.
    save(toast, "toast.png", QSize(400, 74));
}

void TestWidgetScreenshots::reminderRows_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // A waiting row is 27 pixels high, an uploading or failed one 63.
    QTest::newRow("waiting") << 0 << 0 << "reminder_waiting.png" << QSize(270, 27);
    QTest::newRow("uploading") << 1 << 40 << "reminder_uploading.png" << QSize(270, 63);
    QTest::newRow("failed") << 2 << 65 << "reminder_failed.png" << QSize(270, 63);
}

void TestWidgetScreenshots::reminderRows()
{
    QFETCH(int, state);
    QFETCH(int, percent);
    QFETCH(QString, file);
    QFETCH(QSize, size);
    // Rows sit on the white list of the web shell.
    QWidget list;
    list.setStyleSheet("background-color:#ffffff;");
    auto *row = new OlmoRemaindTips(&list);
    row->setFile("20240301|9|三年级数学|1", "/videos/a.mp4");
    row->setTitle("20240301|9|三年级数学|1", "小明");
    row->setState(state, percent);
    // Comes after setState() because the row's height depends on the state, and the list has to
    // take the final size.
    list.resize(row->size());
    list.show();
    save(*row, file, size);
}

// Widgets need a full QApplication, which QTEST_MAIN creates; a guiless main would not do.
QTEST_MAIN(TestWidgetScreenshots)
#include "tst_widgetscreenshots.moc"
