#include "demowindow.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

class TestDemoWindow : public QObject
{
    Q_OBJECT
private slots:
    void everyButtonFitsA1280PixelScreen();
};

void TestDemoWindow::everyButtonFitsA1280PixelScreen()
{
    DemoWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(window.width() <= 1280, qPrintable(QString::number(window.width())));
    const QList<QPushButton *> buttons = window.findChildren<QPushButton *>();
    QVERIFY(buttons.size() > 10);
    for (QPushButton *button : buttons) {
        const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(button->text()));
    }
    QVERIFY(window.findChild<QPushButton *>("clear"));
    QDir().mkpath(ORBI_SCREENSHOT_DIR);
    QVERIFY(window.grab().save(ORBI_SCREENSHOT_DIR "/nydraw_demo.png"));
}

QTEST_MAIN(TestDemoWindow)
#include "tst_demowindow.moc"
