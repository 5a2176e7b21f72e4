#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"
#include "testimages.h"
#include "util/screenscale.h"
#include "videomovablewidget.h"
#include "videoplaywidget.h"
#include "widgets/popupinforwidget.h"
#include "widgettestbench.h"
#include "yuvtestframes.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QtTest>

#include <functional>

// Camera windows as a user sees them, drawn on a real X server and saved as
// PNG files for a person to look at; and what the X server shows of them
// under the class window's reconnect mask.
class TestCameraWindowScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveScreenshots();
    void maskDarkensTheTilesAsTheRest();
    void mediaLostAndBackUnderTheMaskLeavesTheRestAsItWas();

private:
};

namespace {

// A box with a camera view in it, as the RTC controller places one.
VideoPlayWidget *addView(VideoMovableWidget *box, const QString &name)
{
    auto *view = new VideoPlayWidget(box);
    view->setPortrait(true, 0);
    view->setUserName(name);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

// A movable box at that place showing the colour bars.
VideoMovableWidget *addPlayingBox(QWidget *parent, const QPoint &at)
{
    auto *box = new VideoMovableWidget(parent, QRect(0, 0, 1920, 1080));
    box->setOptions(true, true, true, true);
    box->move(at);
    VideoPlayWidget *picture = addView(box, "Miss Teacher");
    picture->setVideoState(VideoPlayWidget::Playing);
    picture->setFrameSize(64, 48, 64);
    picture->setFrameData(colourBars(64, 48));
    return box;
}

// The mean grey of a part of the picture the X server shows of the window.
double shownGrey(QWidget &window, const QRect &part)
{
    const QImage shot = shownPicture(window);
    double sum = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            sum += qGray(shot.pixel(x, y));
    return sum / (part.width() * part.height());
}

bool save(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(ORBI_SCREENSHOT_DIR);
    return QDir().mkpath(folder) && widget->grab().save(folder + "/" + name);
}

} // namespace

void TestCameraWindowScreenshots::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
    setScreenMetrics(ScreenMetrics {0, 1920, 1080, 111, 111});
    auto *session = new SessionData;
    session->role = SessionData::TeacherRole;
    SessionInfo::instance()->setRoomData(session);
}

void TestCameraWindowScreenshots::saveScreenshots()
{
    QWidget parent;
    parent.setStyleSheet("background:#f4f4f4;");
    parent.resize(960, 300);
    const QRect screen(0, 0, 1920, 1080);

    VideoMovableWidget *shown = addPlayingBox(&parent, QPoint(20, 20));

    auto *hidden = new VideoMovableWidget(&parent, screen);
    hidden->setOptions(true, true, true, false);
    hidden->move(320, 20);
    addView(hidden, "Han Mei")->setVideoVisible(false);
    hidden->setVideoShown(false);

    auto *locked = new VideoMovableWidget(&parent, screen);
    locked->setOptions(true, true, true, false);
    locked->move(460, 20);
    addView(locked, "Lucy")->setVideoState(VideoPlayWidget::NoCamera);
    locked->setLocked(true);

    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(locked, &enter);

    // Every caption shows its whole name.
    for (QLabel *caption : parent.findChildren<QLabel *>()) {
        if (caption->text().isEmpty() || !caption->isVisible()
            || !caption->parentWidget()->inherits("VideoRenderOpenGL"))
            continue;
        QVERIFY2(caption->width() >= caption->fontMetrics().horizontalAdvance(caption->text()),
                 qPrintable(caption->text()));
    }

    // The picture reaches the grab: the middle of the first bar is not black.
    const QImage shot = shown->grab().toImage();
    QVERIFY(qGray(shot.pixel(10, shot.height() / 2)) > 20);
    QVERIFY(save(shown, "camerawindow_shown.png"));
    QVERIFY(save(hidden, "camerawindow_hidden.png"));
    QVERIFY(save(locked, "camerawindow_locked.png"));
    QVERIFY(save(&parent, "camerawindows.png"));
}

// The reconnect mask lies over the whole class window, the camera pictures
// (drawn by OpenGL) included.
void TestCameraWindowScreenshots::maskDarkensTheTilesAsTheRest()
{
    QWidget window;
    window.setStyleSheet("background:#f4f4f4;");
    window.resize(600, 300);
    VideoMovableWidget *box = addPlayingBox(&window, QPoint(20, 20));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect tile = QRect(box->geometry().center(), QSize(60, 40));
    const QRect plain(400, 100, 60, 40);
    QTRY_VERIFY(shownGrey(window, tile) > 20);
    const double tileBefore = shownGrey(window, tile);
    const double plainBefore = shownGrey(window, plain);

    auto *mask = new PopupInforWidget(&window, PopupSpinnerBesideText, false, false);
    mask->setGeometry(window.rect());
    mask->setText("reconnecting");
    mask->show();
    // Faded in: the plain part is darkened.
    QTRY_VERIFY(shownGrey(window, plain) < plainBefore * 0.8);
    QTest::qWait(500);
    const double plainRatio = shownGrey(window, plain) / plainBefore;
    const double tileRatio = shownGrey(window, tile) / tileBefore;
    QVERIFY2(qAbs(tileRatio - plainRatio) < 0.1,
             qPrintable(QStringLiteral("tile %1, rest %2").arg(tileRatio).arg(plainRatio)));
}

// The media link lost and back while the reconnect mask lies over the class:
// the peer's tile shows its placeholder and goes, then comes back and plays,
// while the own camera's tile keeps playing elsewhere. Every change repaints
// both tiles at once, apart from each other; what lies between them and
// around them under the mask stays as it was, none of it darker or black.
void TestCameraWindowScreenshots::mediaLostAndBackUnderTheMaskLeavesTheRestAsItWas()
{
    QWidget window;
    window.setStyleSheet("background:#f4f4f4;");
    window.resize(800, 500);
    VideoMovableWidget *own = addPlayingBox(&window, QPoint(20, 20));
    VideoMovableWidget *peer = addPlayingBox(&window, QPoint(420, 260));
    auto *ownView = own->findChild<VideoPlayWidget *>();
    auto *peerView = peer->findChild<VideoPlayWidget *>();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *mask = new PopupInforWidget(&window, PopupSpinnerBesideText, false, false);
    mask->setGeometry(window.rect());
    mask->setText("reconnecting");
    mask->show();
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(mask->graphicsEffect());
    QTRY_COMPARE(opacity->opacity(), PopupInforWidget::kOpacity);
    QWidget *card = mask->findChild<QWidget *>("wgtContent");
    // What may change: the tiles and the card, whose spinner turns.
    const QList<QRect> changing {own->geometry(), peer->geometry(),
                                 QRect(card->mapTo(&window, QPoint()), card->size())};
    EventCounter painted(QEvent::Paint);
    window.installEventFilter(&painted);
    mask->update();
    QTRY_VERIFY(painted.count > 0);
    const QImage before = shownPicture(window);

    int phase = 0;
    const QList<std::function<void()>> steps {
        [&] { peerView->setVideoState(VideoPlayWidget::NoVideo); },
        [&] { peer->hide(); },
        [&] { peer->show(); },
        [&] {
            peerView->setVideoState(VideoPlayWidget::Playing);
            peerView->setFrameData(colourBars(64, 48, 2));
        },
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto &step : steps) {
            const int paints = painted.count;
            step();
            ownView->setFrameData(colourBars(64, 48, ++phase % 8));
            QTRY_VERIFY(painted.count > paints);
            int changed = 0;
            QTRY_VERIFY2((changed = pixelsChangedOutside(before, shownPicture(window), changing)) == 0,
                         qPrintable(QStringLiteral("%1 pixels changed").arg(changed)));
        }
    }
    // The peer's first picture again: its tile is dimmed as it was.
    const int paints = painted.count;
    peerView->setFrameData(colourBars(64, 48));
    peer->update();
    QTRY_VERIFY(painted.count > paints);
    int changed = 0;
    QTRY_VERIFY2((changed = pixelsChangedOutside(before, shownPicture(window), {changing.first(), changing.last()}))
                     == 0,
                 qPrintable(QStringLiteral("%1 pixels changed").arg(changed)));
    QVERIFY(save(&window, "camerawindows_media_back_masked.png"));
}

QTEST_MAIN(TestCameraWindowScreenshots)
#include "tst_camerawindowscreenshots.moc"
