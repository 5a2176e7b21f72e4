// Renders the recording room's welcome page, result popup and strip into PNG
// files in the build folder so that a person can look at them.
#include "olmorecordwelcomewidget.h"
#include "popuprecordwidget.h"
#include "recordtitlebarleft.h"
#include "stretchwidget.h"
#include "widgets/imagelabel.h"
#include "widgettestbench.h"

#include <QDir>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

namespace {
// A round badge with a mark, standing in for the room's result pictures.
QString badge(const QString &path, const QColor &color, bool tick)
{
    QImage image(78, 70, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the area around the circle
    // would come out as noise instead of see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(9, 5, 60, 60));
    painter.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (tick)
        painter.drawPolyline(QPolygonF({QPointF(24, 36), QPointF(35, 47), QPointF(55, 24)}));
    else
        painter.drawLines(QVector<QLineF>({QLineF(28, 24, 50, 46), QLineF(50, 24, 28, 46)}));
    // Painting is ended by hand because the painter would otherwise stay active on the image until
    // the function returns, after the file is written.
    painter.end();
    image.save(path);
    // Handing the path back lets a call stand directly as the picture argument of setImage().
    return path;
}
} // namespace

class TestRecordingScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void welcomePages_data();
    void welcomePages();
    void resultPopup_data();
    void resultPopup();
    void openStrip();

private:
    void save(QWidget &widget, const QString &name);
    WidgetTestBench m_bench;
};

void TestRecordingScreenshots::save(QWidget &widget, const QString &name)
{
    // QVERIFY returns from save() alone, not from the test that called it. The failure is still
    // recorded, and the tests here call save() last, so nothing runs on after it.
    QVERIFY(saveScreenshot(widget, QStringLiteral(SCREENSHOT_DIR "/") + name));
}

void TestRecordingScreenshots::welcomePages_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("start") << "start";
    // The value, not the row's name, goes into the file name: this row writes
    // record_welcome_continue.png.
    QTest::newRow("start with continue") << "continue";
    QTest::newRow("countdown") << "countdown";
    QTest::newRow("pause") << "pause";
}

void TestRecordingScreenshots::welcomePages()
{
    QFETCH(QString, page);
    QWidget room;
    paintBackground(room, QColor(234, 236, 244));
    auto *welcome = new OlmoRecordWelcomeWidget(&room);
    // One tick lasts 3,600,000 ms, an hour, so the countdown cannot move on between its start and
    // the screenshot.
    welcome->setCountdownTickMs(3600 * 1000);
    room.resize(1500, 900);
    room.show();
    // "start" passes false and "continue" passes true to the same page; the last branch takes
    // "pause" and would take any other value too.
    if (page == QLatin1String("start") || page == QLatin1String("continue"))
        welcome->showStartPage(page == QLatin1String("continue"));
    else if (page == QLatin1String("countdown"))
        welcome->startCountdown();
    else
        welcome->showPausePage(true);
    save(room, QStringLiteral("record_welcome_%1.png").arg(page));
}

void TestRecordingScreenshots::resultPopup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::newRow("progress") << 0 << "正在保存中，请勿退出哦～" << QString();
    QTest::newRow("success") << 1 << "视频保存成功!"
                             << "我知道了";
    QTest::newRow("failure") << 2 << "视频保存失败!"
                             << "查看视频片段";
}

void TestRecordingScreenshots::resultPopup()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QWidget room;
    paintBackground(room, QColor(90, 92, 110));
    room.resize(737, 458);
    auto *popup = new PopupRecordWidget(&room);
    popup->setFadeDurationMs(1);
    popup->setTitle(QStringLiteral("保存视频"));
    popup->setContent(text, button, mode);
    // Modes 1 and 2 draw their badge at run time: mode 1 gives a blue one with a tick in
    // result1.png, mode 2 a red one with a cross in result2.png. The 78 x 70 size matches the
    // image that badge() draws, whereas the animation is given 100 x 100.
    if (mode == 0)
        popup->setImage(QStringLiteral(PICTURE_DIR "/loading.gif"), QSize(100, 100));
    else
        popup->setImage(badge(m_bench.filePath(QStringLiteral("result%1.png").arg(mode)),
                              mode == 1 ? QColor(70, 69, 255) : QColor(255, 77, 94), mode == 1),
                        QSize(78, 70));
    room.show();
    // Grabbed before its fade-in ends, the popup's box is not there yet; the
    // box wears its shadow once it has.
    QTRY_VERIFY(qobject_cast<QGraphicsDropShadowEffect *>(popup->findChild<QWidget *>("wgtContent")->graphicsEffect()));
    save(room, QStringLiteral("record_popup_%1.png").arg(QTest::currentDataTag()));
}

void TestRecordingScreenshots::openStrip()
{
    QWidget room;
    paintBackground(room, QColor(234, 236, 244));
    room.resize(400, 200);
    auto *anchor = new QPushButton(QStringLiteral("●"), &room);
    anchor->setGeometry(300, 75, 50, 50);
    auto *strip = new StretchWidget(anchor, &room);
    strip->setSlideDurationMs(1);
    strip->setPlacement(StretchWidget::LeftOfAnchor);
    strip->setDirection(QBoxLayout::LeftToRight);
    for (const char *name : {"bar_record_pause", "bar_record_stop"}) {
        auto *button = new ImageLabel;
        button->setImage(QStringLiteral(":/images/record/%1.png").arg(QLatin1String(name)));
        button->setFixedSize(38, 38);
        strip->addWidget(button, 4, 4);
    }
    room.show();
    // The enter event is built and sent by hand, so the strip opens without the real pointer being
    // moved.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), anchor->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(anchor, &enter);
    // At (0, 0) the content has finished its slide; a grab made earlier could catch it partly out
    // of place.
    QTRY_COMPARE(strip->container()->pos(), QPoint(0, 0));
    save(room, QStringLiteral("record_strip_open.png"));
}

QTEST_MAIN(TestRecordingScreenshots)
#include "tst_recordingscreenshots.moc"
