// The client's skin on the widgets it styles by name, rendered into PNG files
// in the build folder so that a person can look at them.
#include "clientstartup.h"
#include "mytitlebar.h"
#include "util/screenscale.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestClientSkin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleBar();
};

void TestClientSkin::initTestCase()
{
    // Sizes as designed: a 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
    initClientResources();
    applyClientSkin(qApp);
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void TestClientSkin::cleanupTestCase()
{
    qApp->setStyleSheet(QString());
    setScreenMetrics(ScreenMetrics());
}

void TestClientSkin::titleBar()
{
    MyTitlebar bar;
    bar.setTitle(QStringLiteral("版本更新"));
    bar.resize(400, 47);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *title = bar.findChild<QLabel *>("lbTitle");
    auto *close = bar.findChild<QPushButton *>("btnClose");
    QVERIFY(title && close);

    QCOMPARE(title->font().pixelSize(), 14);
    QCOMPARE(title->font().weight(), int(QFont::Normal));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(close->size(), QSize(24, 24));

    const QImage image = bar.grab().toImage();
    QDir dir(QStringLiteral(ORBI_SCREENSHOT_DIR));
    QVERIFY(dir.mkpath("."));
    QVERIFY(image.save(dir.filePath("titlebar_student.png")));
    // The close image: white strokes across the button's middle, on the bar's orange.
    const QPoint middle = close->geometry().center();
    QCOMPARE(image.pixelColor(middle), QColor(Qt::white));
    QCOMPARE(image.pixelColor(close->geometry().topLeft() + QPoint(12, 1)), QColor(255, 137, 46));
}

QTEST_MAIN(TestClientSkin)
#include "tst_clientskin.moc"
