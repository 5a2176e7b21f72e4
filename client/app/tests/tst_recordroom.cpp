#include "avsettingwidget.h"
#include "classroomfakes.h"
#include "lessonrecorderstandin.h"
#include "olmorecordwelcomewidget.h"
#include "popupwarningwidget.h"
#include "recordingflow.h"
#include "recordroom.h"
#include "session/sessioninfo.h"
#include "testhttpserver.h"
#include "tippopup.h"
#include "videoenginebase.h"
#include "videomovablewidget.h"
#include "widgets/imagelabel.h"
#include "widgets/popupinforwidget.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QString kHeadImagePath = QStringLiteral("/durazud/service_admin_platform/getHeadImageByLoginUser");

// The camera preview as the room drives it, written down.
class PreviewEngine : public VideoEngineBase
{
public:
    // The one override that also calls its base, so the base class learns the owner as well. The
    // window is written by its class name, or as "null" when the room lets go of the engine.
    void setOwnerWindow(QWidget *window) override
    {
        calls << QStringLiteral("owner %1").arg(window ? window->metaObject()->className() : "null");
        VideoEngineBase::setOwnerWindow(window);
    }
    // Writes object names, so the bound preview reads "widgets cameraWidget null" and the released
    // one "widgets null null".
    void setVideoWidgets(QWidget *local, QWidget *remote) override
    {
        calls << QStringLiteral("widgets %1 %2")
                     .arg(local ? local->objectName() : "null", remote ? remote->objectName() : "null");
    }
    void setCaremaPixel(int width, int height) override
    {
        calls << QStringLiteral("pixel %1x%2").arg(width).arg(height);
    }
    void startPreview() override { calls << "startPreview"; }
    void stopPreview() override { calls << "stopPreview"; }
    void enableVideo(bool on) override { calls << QStringLiteral("video %1").arg(on); }

    // Kept in call order. Tests compare the whole list or its tail, so a further override that
    // writes here changes what they see.
    QStringList calls;
};

// The picture is twice as wide as it is high, so headImage() can tell that the room makes a 30 x
// 30 square of it. QBuffer writes straight into bytes, which is complete once save() returns.
QString pngBase64(const QColor &colour)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Hidden popups of the same name may be among the children, so the first visible one is returned.
// The result is null when none shows, and callers check it before use.
PopupWarningWidget *shownPopup(QWidget &room, const QString &name)
{
    for (auto *popup : room.findChildren<PopupWarningWidget *>(name))
        if (popup->isVisible())
            return popup;
    return nullptr;
}

} // namespace

class TestRecordRoom : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithTheCameraPreviewAndNothingToDraw();
    void penInputFollowsTheMiniBoard_data();
    void penInputFollowsTheMiniBoard();
    void folderDialogCentredOnce();
    void networkIcon_data();
    void networkIcon();
    void penStateTips_data();
    void penStateTips();
    void placementOnResize();
    void infoOverlayOnceSynced();
    void cameraButton();
    void settingsWaitForTheCountdown();
    void headImage_data();
    void headImage();
    void everyCloseDetaches_data();
    void everyCloseDetaches();

private:
    std::unique_ptr<RecordRoom> makeRoom();

    std::unique_ptr<ClassroomBench> m_classroom;
    // This pointer and m_parts are borrowed from the bench: init() sets them, and they must not be
    // used once cleanup() has reset it.
    SessionInfo *m_session = nullptr;
    TestClassroomParts *m_parts = nullptr;
    PreviewEngine m_engine;
    LessonRecorderStandIn m_recorder;
    FakePenTablet m_tablet;
};

// Qt Test calls this before every test function and again before every data row, so no row sees
// the session or the recorded calls of another.
void TestRecordRoom::init()
{
    m_classroom = std::make_unique<ClassroomBench>();
    m_classroom->setSession(SessionData::TeacherRole, RecordingRoom, QString());
    m_session = m_classroom->session.get();
    m_parts = m_classroom->parts.get();
    // Needed because the destruction of the previous room may itself have added entries, such as
    // "stopPreview".
    m_engine.calls.clear();
    m_tablet.device = nullptr;
    m_tablet.state = 0;
    m_tablet.verticals.clear();
    m_tablet.mappingRects.clear();
}

void TestRecordRoom::cleanup()
{
    m_classroom.reset();
}

// A window that is not exposed in time gives only a warning: QVERIFY returns without a value and
// cannot be used in a function that returns one. The test then goes on with the room as it is.
std::unique_ptr<RecordRoom> TestRecordRoom::makeRoom()
{
    RecordRoom::Collaborators collaborators;
    collaborators.parts = m_parts;
    collaborators.session = m_session;
    collaborators.engine = &m_engine;
    collaborators.recorder = &m_recorder;
    // The mini board comes after this delay and not with the room, so tests that need it wait for
    // m_parts->miniBoard with QTRY_VERIFY.
    collaborators.miniBoardDelayMs = 10;
    auto room = std::make_unique<RecordRoom>(collaborators);
    room->resize(1200, 800);
    room->show();
    if (!QTest::qWaitForWindowExposed(room.get()))
        qWarning("room not exposed");
    return room;
}

void TestRecordRoom::opensWithTheCameraPreviewAndNothingToDraw()
{
    auto room = makeRoom();
    // The whole list is compared, so the order counts too: pixel size, widgets and owner are set
    // before the preview starts, and nothing else may be called.
    QCOMPARE(m_engine.calls,
             (QStringList {"pixel 1280x960", "widgets cameraWidget null", "owner RecordRoom", "startPreview"}));
    // Drawing stays off until recording starts; the welcome page cleared the board.
    QCOMPARE(m_parts->documentView->calls.filter(QRegularExpression("^(drawing|clear)")),
             (QStringList {"drawing 0", "clear"}));
    QVERIFY(room->welcomeWidget()->isVisible());
    QVERIFY(!room->recordButton()->isVisible());
    QVERIFY(!room->findChild<QWidget *>("lblSignal")->isVisible());
    QVERIFY(!room->findChild<QWidget *>("leftTitleBar")->isVisible());
    QCOMPARE(room->windowTitle(), QStringLiteral("Orbi"));
    QTRY_VERIFY(m_parts->miniBoard);
    QCOMPARE(m_parts->miniBoard->calls.mid(0, 2), (QStringList {"user t1", "saveFolder"}));
    // Only the first two and the last two calls are pinned down; what happens between them is left
    // open.
    QCOMPARE(m_parts->miniBoard->calls.mid(m_parts->miniBoard->calls.size() - 2), (QStringList {"font", "start"}));
}

void TestRecordRoom::penInputFollowsTheMiniBoard_data()
{
    QTest::addColumn<bool>("byItsCloseButton");
    QTest::addColumn<QRect>("mappingBack");
    // The board's own close button gives the presenter's mapping rectangle,
    // the toolbar's toggle the presenter's document area.
    QTest::newRow("close button") << true << QRect(10, 20, 780, 550);
    QTest::newRow("toolbar") << false << QRect(0, 0, 760, 540);
}

// Follows the pen from the presenter to the mini board and back. At each step the tablet's device
// and its last mapping rectangle must belong to whichever board is in front.
void TestRecordRoom::penInputFollowsTheMiniBoard()
{
    QFETCH(bool, byItsCloseButton);
    QFETCH(QRect, mappingBack);
    auto room = makeRoom();
    QTRY_VERIFY(m_parts->miniBoard);
    FakeMiniBoard *board = m_parts->miniBoard;
    const int titleHeight = room->titleBar()->height();
    QCOMPARE(board->widget()->geometry(), QRect(0, titleHeight, 1200, 800 - titleHeight));
    QVERIFY(!board->widget()->isVisible());

    // The state is set before the room gets the tablet, and the checks below expect the pen to be
    // attached without any further signal.
    m_tablet.state = 1;
    room->setExDrawingManager(&m_tablet);
    QCOMPARE(m_tablet.device, m_parts->documentView->penInput());
    QCOMPARE(m_tablet.verticals, QList<bool> {false});
    QCOMPARE(m_tablet.mappingRects.last(), QRect(0, 0, 800, 566));

    emit room->toolBar()->sigButtonClicked(ToolBarPart::MiniBoard);
    QVERIFY(m_session->data()->miniBoardOpen);
    QVERIFY(board->widget()->isVisible());
    QCOMPARE(m_tablet.device, board->penInput());
    QCOMPARE(m_tablet.mappingRects.last(), QRect(0, 0, 640, 360));
    // The pointer over the board is the presenter's laser, and goes no further.
    hover(board->widget());
    QCOMPARE(m_parts->documentView->calls.count("laser"), 1);

    // Either way must clear the session's flag and return the pen to the presenter; only the
    // rectangle handed back differs.
    if (byItsCloseButton)
        emit board->sigClose();
    else
        emit room->toolBar()->sigButtonClicked(ToolBarPart::MiniBoard);
    QVERIFY(!m_session->data()->miniBoardOpen);
    QCOMPARE(m_tablet.device, m_parts->documentView->penInput());
    QCOMPARE(m_tablet.mappingRects.last(), mappingBack);
}

// The dialog is centred when it goes from hidden to shown. Moved to 5,5 while visible, it stays
// there through the second click, and after hide() the third click centres it again.
void TestRecordRoom::folderDialogCentredOnce()
{
    auto room = makeRoom();
    emit room->toolBar()->sigButtonClicked(ToolBarPart::Folder);
    QVERIFY(room->documentManager());
    QWidget *library = room->documentManager()->widget();
    QVERIFY(library->isVisible());
    const QPoint centred((room->width() - library->width()) / 2, (room->height() - library->height()) / 2);
    QCOMPARE(library->pos(), centred);
    library->move(5, 5);
    emit room->toolBar()->sigButtonClicked(ToolBarPart::Folder); // visible already: nothing changes
    QCOMPARE(library->pos(), QPoint(5, 5));
    library->hide();
    emit room->toolBar()->sigButtonClicked(ToolBarPart::Folder);
    QCOMPARE(library->pos(), centred);
    // Three clicks have led to one dialog, so it is hidden and reused instead of being built anew.
    QCOMPARE(room->findChildren<DialogPart *>().size(), 1);
}

// The delays lie at the edges of the grades: 19 is still the best grade and 20 the next one down,
// 99 is the worst connected grade and 100 counts as disconnected. A negative delay is graded like
// a very short one.
void TestRecordRoom::networkIcon_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -1 << "网络状态: 优质";
    QTest::newRow("19") << 19 << "网络状态: 优质";
    QTest::newRow("20") << 20 << "网络状态: 一般";
    QTest::newRow("99") << 99 << "网络状态: 很差";
    QTest::newRow("100") << 100 << "网络状态: 断开";
}

void TestRecordRoom::networkIcon()
{
    QFETCH(int, delay);
    QFETCH(QString, text);
    auto room = makeRoom();
    // Before the first status the room reads as disconnected, the same text that the row "100"
    // expects afterwards.
    QCOMPARE(room->networkStateText(), QStringLiteral("网络状态: 断开"));
    room->onNetworkStatus(delay);
    QCOMPARE(room->networkStateText(), text);
    // Graded, but this room never shows the icon.
    QVERIFY(!room->findChild<QWidget *>("lblSignal")->isVisible());
}

void TestRecordRoom::penStateTips_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("image");
    QTest::newRow("plugged in") << 1 << "手写笔状态: 已连接"
                                << ":/images/bar_handwriting_enabled.png";
    QTest::newRow("another driver state") << 3 << "手写笔状态: 已连接"
                                          << ":/images/bar_handwriting_enabled.png";
    QTest::newRow("unplugged") << 0 << "手写笔状态: 未连接"
                               << ":/images/bar_handwriting_disabled.png";
}

void TestRecordRoom::penStateTips()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, image);
    auto room = makeRoom();
    QCOMPARE(room->penStateText(), QStringLiteral("手写笔状态: 未连接"));
    room->setExDrawingManager(&m_tablet);
    // For state 3 this sends 1 - 1 = 0 and then 3; for state 0 it sends 1 - 0 = 1 and then 0.
    emit m_tablet.sigDriveStatus(1 - qMin(state, 1)); // the other state first, so every row changes it
    emit m_tablet.sigDriveStatus(state);
    QCOMPARE(room->penStateText(), text);
    QCOMPARE(room->handwritingImage(), image);
    QCOMPARE(m_parts->documentView->calls.filter("driveStatus").last(),
             QStringLiteral("driveStatus %1").arg(state != 0));

    auto *pen = room->findChild<QWidget *>("lblHandwriting");
    hover(pen);
    QWidget *tip = room->hoverTip()->widget();
    QVERIFY(tip->isVisible());
    bool shown = false;
    // The text may sit in any label of the tip, so all of them are searched.
    for (QLabel *label : tip->findChildren<QLabel *>())
        shown |= label->text() == text;
    QVERIFY(shown);
    // The middle of the icon's lower edge, in room coordinates. The tip hangs 5 pixels below it
    // and is centred on it: with an icon at x 100, 30 wide, and a tip 80 wide, the tip starts at
    // 100 + 15 - 40 = 75.
    const QPoint under = pen->mapTo(room.get(), QPoint(pen->width() / 2, pen->height()));
    QCOMPARE(tip->pos(), QPoint(under.x() - tip->width() / 2, under.y() + 5));
    // Sent by hand, so that hiding the tip does not depend on where the real pointer is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pen, &leave);
    QVERIFY(!tip->isVisible());
}

void TestRecordRoom::placementOnResize()
{
    auto room = makeRoom();
    QWidget *bar = room->toolBar()->widget();
    const int titleHeight = room->titleBar()->height();
    QCOMPARE(bar->size(), QSize(48, 385));
    // The bar keeps 20 pixels from the right edge and is centred in height: x is 1132 and y is 415
    // / 2 = 207 in whole pixels.
    QCOMPARE(bar->pos(), QPoint(1200 - 48 - 20, (800 - 385) / 2));
    QCOMPARE(m_parts->documentView->toolBarRect, QRect(bar->pos(), bar->size()));
    // QRect::bottom() is top + height - 1, so a bar at y 207 ends at 591 and the button starts at
    // 591 + 125 = 716. The room is captured by reference, so its width is the one after the latest
    // resize.
    const auto recordButtonUnder = [&room](const QRect &barRect) {
        return QRect(room->width() - 70, barRect.bottom() + 125, 50, 50);
    };
    QCOMPARE(room->recordButton()->geometry(), recordButtonUnder(QRect(bar->pos(), bar->size())));

    // The recover button shows: under the title bar.
    m_parts->documentView->recoverButtonVisible = true;
    room->resize(1000, 700);
    QCOMPARE(bar->pos(), QPoint(1000 - 48 - 20, titleHeight + 20));
    QCOMPARE(room->recordButton()->geometry(), recordButtonUnder(QRect(bar->pos(), bar->size())));

    // While the record button shows, centring is refused; the bar stays.
    m_parts->documentView->recoverButtonVisible = false;
    room->recordButton()->show();
    room->resize(1100, 760);
    // The room is now 1100 wide, yet x is still the 932 worked out for 1000; the centred place
    // would be 1032,187.
    QCOMPARE(bar->pos(), QPoint(1000 - 48 - 20, titleHeight + 20));

    // The presenter's recover button hides: the bar glides to the centre once the record button is gone.
    room->recordButton()->hide();
    emit m_parts->documentView->sigRecoverButtonHide(true);
    // The bar moves over time, so its final place is waited for and not compared at once.
    QTRY_COMPARE(bar->pos(), QPoint(1100 - 48 - 20, (760 - 385) / 2));
}

void TestRecordRoom::infoOverlayOnceSynced()
{
    auto room = makeRoom();
    QVERIFY(!room->findChild<PopupInforWidget *>("infoOverlay"));
    emit m_parts->documentView->sigSynced("f1");
    emit m_parts->documentView->sigSynced("f2");
    QCOMPARE(room->findChildren<PopupInforWidget *>("infoOverlay").size(), 1);
    auto *overlay = room->findChild<PopupInforWidget *>("infoOverlay");
    const int titleHeight = room->titleBar()->height();
    QCOMPARE(overlay->geometry(), QRect(0, titleHeight, 1200, 800 - titleHeight));
    room->resize(1000, 700);
    QCOMPARE(overlay->geometry(), QRect(0, titleHeight, 1000, 700 - titleHeight));
    // The overlay is still used here, so the fade has to end by hiding it and not by deleting it.
    QTRY_VERIFY(!overlay->isVisible()); // faded out
}

// The user's choice outranks the engine's signal: sigShowLocalCarema shows the camera at first,
// but not after the button has hidden it. Each click also switches the video itself off or on.
void TestRecordRoom::cameraButton()
{
    auto room = makeRoom();
    VideoMovableWidget *camera = room->cameraWidget();
    QVERIFY(camera);
    emit m_engine.sigShowLocalCarema();
    QVERIFY(camera->isVisible());
    // Drops the calls made while opening, so the lists below hold only what the button causes.
    m_engine.calls.clear();

    auto *button = room->findChild<ImageLabel *>("btnShowHide");
    emit button->clicked();
    QVERIFY(!camera->isVisible());
    QCOMPARE(m_engine.calls, QStringList {"video 0"});
    emit m_engine.sigShowLocalCarema(); // the preview does not bring a hidden camera back
    QVERIFY(!camera->isVisible());
    emit button->clicked();
    QVERIFY(camera->isVisible());
    QCOMPARE(m_engine.calls, (QStringList {"video 0", "video 1"}));
}

void TestRecordRoom::settingsWaitForTheCountdown()
{
    auto room = makeRoom();
    // A tick of one minute keeps the countdown running while the settings button is tried.
    room->welcomeWidget()->setCountdownTickMs(60000);
    room->welcomeWidget()->startCountdown();
    room->onButtonSetClicked();
    QVERIFY(!room->settingsDialog());

    // The running countdown has to take up the new tick, or the wait below would time out.
    room->welcomeWidget()->setCountdownTickMs(1);
    QTRY_VERIFY(!room->isCountingDown());
    room->onButtonSetClicked();
    QVERIFY(room->settingsDialog());
    QVERIFY(room->settingsDialog()->isVisible());
    QCOMPARE(room->settingsDialog()->size(), room->size());
}

// The last row carries the same valid picture as the first and differs only in its status, so the
// status alone must keep the picture from showing.
void TestRecordRoom::headImage_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    QTest::newRow("picture") << QJsonObject {{"userName", ""}, {"content", pngBase64(Qt::red)}} << 200 << true;
    QTest::newRow("no content") << QJsonObject {{"userName", ""}} << 200 << false;
    QTest::newRow("not a picture") << QJsonObject {{"userName", ""}, {"content", "bm90IGEgcGljdHVyZQ=="}} << 200
                                   << false;
    QTest::newRow("service failure") << QJsonObject {{"userName", ""}, {"content", pngBase64(Qt::red)}} << 500 << false;
}

void TestRecordRoom::headImage()
{
    QFETCH(QJsonObject, data);
    QFETCH(int, status);
    QFETCH(bool, shown);
    // Set before makeRoom(), because the room asks for the picture on its own after opening and
    // sends the gender along.
    m_session->data()->gender = 2;
    const QJsonObject envelope {{"code", 100}, {"data", data}};
    m_classroom->server.setReply(kHeadImagePath, TestHttpServer::Reply::json(QJsonDocument(envelope).toJson(), status));
    auto room = makeRoom();
    QTRY_COMPARE(m_classroom->server.requestCount(kHeadImagePath), 1);
    const QUrlQuery query = m_classroom->server.requests(kHeadImagePath).first().query();
    QCOMPARE(query.queryItemValue("userName"), QString());
    QCOMPARE(query.queryItemValue("type"), QStringLiteral("1"));
    QCOMPARE(query.queryItemValue("gender"), QStringLiteral("2"));
    if (!shown) {
        // Something that must not happen cannot be waited for, so the reply gets 200 ms to arrive
        // before the picture is checked.
        QTest::qWait(200);
        QVERIFY(room->headImage().isNull());
        return;
    }
    QTRY_VERIFY(!room->headImage().isNull());
    const QImage round = room->headImage().toImage();
    // The 40 x 20 picture has become a 30 x 30 one, opaque red in the middle and transparent in
    // the corner.
    QCOMPARE(round.size(), QSize(30, 30));
    QCOMPARE(QColor(round.pixel(15, 15)), QColor(Qt::red));
    QCOMPARE(qAlpha(round.pixel(0, 0)), 0); // the corners are cut away
}

void TestRecordRoom::everyCloseDetaches_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes");
    QTest::newRow("close button, nothing recorded") << "closeButton" << true;
    QTest::newRow("start refused, notice confirmed") << "startRefused" << true;
    QTest::newRow("recorder failure confirmed") << "recorderFailure" << true;
    QTest::newRow("deleted as it is") << "delete" << false;
}

// However the room goes, the engine and the tablet outlive it, so it must let go of both. The row
// "delete" takes none of the branches: the room is still visible and has sent no sigClose when it
// is destroyed.
void TestRecordRoom::everyCloseDetaches()
{
    QFETCH(QString, how);
    QFETCH(bool, closes);
    auto room = makeRoom();
    room->setExDrawingManager(&m_tablet);
    // Makes sure the tablet was attached; otherwise finding no device at the end would prove
    // nothing.
    QVERIFY(m_tablet.device);
    QSignalSpy closed(room.get(), &RecordRoom::sigClose);

    if (how == "closeButton") {
        QTest::mouseClick(room->findChild<QWidget *>("btnClose"), Qt::LeftButton);
    } else if (how == "startRefused") {
        room->flow()->onStartRecord(true);
        PopupWarningWidget *notice = shownPopup(*room, "errorNotice");
        QVERIFY(notice);
        // Called by name through the meta object, which works whether or not the slot is public.
        QMetaObject::invokeMethod(notice, "on_btnOK_clicked");
    } else if (how == "recorderFailure") {
        emit m_recorder.signal_startRecordFailed(3);
        PopupWarningWidget *notice = shownPopup(*room, "recorderFailure");
        QVERIFY(notice);
        QMetaObject::invokeMethod(notice, "on_btnOK_clicked");
    }
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(room->isVisible(), !closes);
    room.reset(); // as the bridge does, later
    // Owner and widgets are taken away before the preview stops. A closed room may have detached
    // already, and the count below makes sure that its destruction does not stop the preview
    // again.
    QCOMPARE(m_engine.calls.mid(m_engine.calls.size() - 3),
             (QStringList {"owner null", "widgets null null", "stopPreview"}));
    QCOMPARE(m_engine.calls.count("stopPreview"), 1);
    QCOMPARE(m_tablet.device, nullptr);
    QVERIFY(!m_session->data()->miniBoardOpen);
}

// The widgets need the QApplication that QTEST_MAIN creates. The .moc is included because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestRecordRoom)
#include "tst_recordroom.moc"
