#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"
#include "util/screenscale.h"
#include "videomovablewidget.h"
#include "videoplaywidget.h"
#include "yuvtestframes.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QtTest>

// Camera windows as a user sees them, drawn on a real X server and saved as
// PNG files for a person to look at.
class TestCameraWindowScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveScreenshots();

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

    auto *shown = new VideoMovableWidget(&parent, screen);
    shown->setOptions(true, true, true, true);
    shown->move(20, 20);
    VideoPlayWidget *picture = addView(shown, "Miss Teacher");
    picture->setVideoState(VideoPlayWidget::Playing);
    picture->setFrameSize(64, 48, 64);
    picture->setFrameData(colourBars(64, 48));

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

QTEST_MAIN(TestCameraWindowScreenshots)
#include "tst_camerawindowscreenshots.moc"
