#include "popupimagewidget.h"
#include "popupwarningwidget.h"
#include "testdatahome.h"

#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestPopupImageWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void countdownAnswersOkOnce_data();
    void countdownAnswersOkOnce();
    void picture_data();
    void picture();
    void withoutParentKeepsTheFormSize();
    void showingAgainFadesInWithANewShadow();

private:
    QTemporaryDir m_dir;
};

namespace {
// Two frames of one pixel each, red then blue.
const char kTwoFrameGif[]
    = "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff\x21\xff\x0b\x4e\x45\x54\x53\x43"
      "\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01"
      "\x00\x00\x02\x02\x44\x01\x00\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
      "\x4c\x01\x00\x3b";

QGraphicsDropShadowEffect *shadowOf(QWidget *popup)
{
    return qobject_cast<QGraphicsDropShadowEffect *>(popup->findChild<QWidget *>("wgtContent")->graphicsEffect());
}
} // namespace

void TestPopupImageWidget::initTestCase()
{
    // A missing picture is logged: into a folder of this run's own, kept to
    // the end of the process (the log writer flushes at exit).
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid() && m_dir.isValid());
    for (const char *name : {"wave.gif", "wave.GIF"}) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kTwoFrameGif, sizeof kTwoFrameGif - 1);
    }
}

void TestPopupImageWidget::countdownAnswersOkOnce_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::newRow("left alone") << false;
    // A press during the countdown is the one answer.
    QTest::newRow("ok pressed") << true;
}

void TestPopupImageWidget::countdownAnswersOkOnce()
{
    QFETCH(bool, pressOk);
    QWidget parent;
    parent.resize(800, 600);
    PopupImageWidget popup("提示", "老师已结束本节课", "确定", &parent);
    popup.setFadeDurationMs(20);
    popup.setCountdownTickMs(1000);
    parent.show();
    popup.show();
    QSignalSpy ok(&popup, &PopupImageWidget::sigOkClicked);
    auto *button = popup.findChild<QPushButton *>("btnOK");

    popup.startCountdown(10);
    QCOMPARE(button->text(), QString("确定(10)"));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("确定(9)"), 5000);
    QCOMPARE(ok.count(), 0);

    popup.setCountdownTickMs(10); // the other nine ticks in short
    if (pressOk) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(ok.count(), 1);
    } else {
        QTRY_COMPARE(ok.count(), 1);
        QCOMPARE(button->text(), QString("确定(0)"));
    }
    QTRY_VERIFY(!popup.isVisible());
    QTest::qWait(300);
    QCOMPARE(ok.count(), 1);
}

void TestPopupImageWidget::picture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<bool>("styledUrl");
    QTest::newRow("gif plays") << "wave.gif" << true << false;
    QTest::newRow("GIF is still") << "wave.GIF" << false << true;
    QTest::newRow("missing") << "nothing.png" << false << false;
}

void TestPopupImageWidget::picture()
{
    QFETCH(QString, name);
    QFETCH(bool, plays);
    QFETCH(bool, styledUrl);
    const QString path = m_dir.filePath(name);
    PopupImageWidget popup("提示", "tips", "确定", nullptr);
    auto *icon = popup.findChild<QLabel *>("lblIcon");
    popup.setImage(path, QSize(60, 50));
    QCOMPARE(icon->size(), QSize(60, 50));
    QCOMPARE(icon->minimumSize(), icon->maximumSize());
    QCOMPARE(icon->movie() != nullptr, plays);
    if (plays) {
        QCOMPARE(icon->movie()->state(), QMovie::Running);
        QCOMPARE(icon->movie()->speed(), 110);
        QCOMPARE(icon->movie()->scaledSize(), QSize(60, 50));
        QCOMPARE(icon->movie()->frameCount(), 2);
    }
    QCOMPARE(icon->styleSheet().contains("border-image:url(" + path + ")"), styledUrl);
    QVERIFY(icon->styleSheet().contains(styledUrl ? "url(" + path + ")" : "url()"));
    QVERIFY(icon->pixmap(Qt::ReturnByValue).isNull());

    // A later picture replaces an animation.
    popup.setImage(m_dir.filePath("wave.GIF"), QSize(60, 50));
    QVERIFY(!icon->movie());
}

void TestPopupImageWidget::withoutParentKeepsTheFormSize()
{
    PopupImageWidget image("提示", "tips", "确定", nullptr);
    QCOMPARE(image.size(), QSize(673, 483));
    QVERIFY(image.isWindow());
    PopupWarningWidget warning("提示", "tips", "确定", nullptr);
    QCOMPARE(warning.size(), QSize(602, 522));
    QVERIFY(warning.isWindow());
}

void TestPopupImageWidget::showingAgainFadesInWithANewShadow()
{
    QWidget parent;
    parent.resize(800, 600);
    PopupImageWidget popup("提示", "tips", "确定", &parent);
    popup.setFadeDurationMs(30);
    parent.show();
    popup.show();
    QVERIFY(qobject_cast<QGraphicsOpacityEffect *>(popup.findChild<QWidget *>("wgtContent")->graphicsEffect()));
    QTRY_VERIFY(shadowOf(&popup));
    QPointer<QGraphicsDropShadowEffect> first = shadowOf(&popup);
    QCOMPARE(first->offset(), QPointF(0, 2));
    QCOMPARE(first->color(), QColor(0, 0, 0, 77));
    QCOMPARE(first->blurRadius(), 30.0);

    popup.fadeOut(false);
    QTRY_VERIFY(popup.isHidden());
    QVERIFY(!first); // the fade took the shadow's place

    popup.show();
    QTRY_VERIFY(shadowOf(&popup));
    QCOMPARE(shadowOf(&popup)->color(), QColor(0, 0, 0, 77));
}

QTEST_MAIN(TestPopupImageWidget)
#include "tst_popupimagewidget.moc"
