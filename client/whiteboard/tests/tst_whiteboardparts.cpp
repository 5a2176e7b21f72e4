/*
 * Puts two document views, a teacher's and a student's, on the two sides of one BoardHarness and
 * checks that a stroke or pointer position given to the teacher's view reaches the student's. The
 * harness, the parts, the windows and the views are made anew for each test, while the font
 * setting is built once and shared. Another test asks the parts directly for popups, the font
 * ratio and a shape controller, and checks their concrete types and parents.
 */
#include "boardharness.h"
#include "documentwidget.h"
#include "fakefontregistry.h"
#include "fontsetting.h"
#include "popuptext.h"
#include "popupwarningwidget.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "shapecontroller.h"
#include "testdatahome.h"
#include "whiteboardparts.h"
#include "writingboardsync.h"

#include <QPushButton>
#include <QtTest>

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>

// The document view on the whiteboard's own parts: a real synchroniser over
// the view's panel, whose commands cross the fake signalling bus.
class TestWhiteboardParts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void strokeOnTheTeachersViewReachesTheStudentsView();
    void teachersPointerReachesTheStudent();
    void popupsAndFont();

private:
    // The view returned belongs to the window, so it is not to be deleted by the caller.
    DocumentWidget *openView(BoardSide &side, WhiteboardParts &parts, QWidget &window);

    TestDataHome m_home;
    // Declared before the parts, which are given its raw pointer, so that it is destroyed after
    // them.
    std::unique_ptr<FontSetting> m_font;
    std::unique_ptr<BoardHarness> m_harness;
    std::unique_ptr<WhiteboardParts> m_teacherParts;
    std::unique_ptr<WhiteboardParts> m_studentParts;
    std::unique_ptr<QWidget> m_teacherWindow;
    std::unique_ptr<QWidget> m_studentWindow;
    // Not owned: both views die with their windows in cleanup, and the pointers are stale until
    // the next init.
    DocumentWidget *m_teacherView = nullptr;
    DocumentWidget *m_studentView = nullptr;
};

void TestWhiteboardParts::initTestCase()
{
    m_font = std::make_unique<FontSetting>(std::make_unique<FakeFontRegistry>(), m_home.filePath("none.ini"),
                                           m_home.filePath("program"));
    m_font->init();
}

DocumentWidget *TestWhiteboardParts::openView(BoardSide &side, WhiteboardParts &parts, QWidget &window)
{
    DocumentWidgetServices services;
    // These pointers are borrowed from the side, which therefore has to outlive the view.
    services.session = &side.session;
    services.model = side.documents.get();
    services.subject = side.subject.get();
    services.boardParts = &parts;
    window.resize(1000, 800);
    auto *view = new DocumentWidget(services, &window);
    view->setGeometry(0, 0, 1000, 800);
    // The view was added before this call, so it is shown together with its window.
    window.show();
    return view;
}

void TestWhiteboardParts::init()
{
    // Written before the harness and the views exist, so that whatever reads it while they are
    // built finds it.
    writeSetting(userSettingsFile(), "RenderInfo", "viewRender", 3);
    m_harness = std::make_unique<BoardHarness>();
    QVERIFY(m_harness->isJoined());
    m_teacherParts = std::make_unique<WhiteboardParts>(m_harness->teacher().context(), m_font.get());
    m_studentParts = std::make_unique<WhiteboardParts>(m_harness->student().context(), m_font.get());
    m_teacherWindow = std::make_unique<QWidget>();
    m_studentWindow = std::make_unique<QWidget>();
    m_teacherView = openView(m_harness->teacher(), *m_teacherParts, *m_teacherWindow);
    m_studentView = openView(m_harness->student(), *m_studentParts, *m_studentWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_teacherWindow.get()));
    QVERIFY(QTest::qWaitForWindowExposed(m_studentWindow.get()));
}

void TestWhiteboardParts::cleanup()
{
    // The views, and their synchronisers, before the sides they work with.
    m_teacherWindow.reset();
    m_studentWindow.reset();
    m_harness.reset();
}

void TestWhiteboardParts::strokeOnTheTeachersViewReachesTheStudentsView()
{
    DrawPanel *teacherPanel = m_teacherView->drawPanel();
    m_teacherView->onPenWidthChanged(3);
    // This Board has no synchroniser of its own; it only lends its stroke helper to the view's
    // panel.
    Board board;
    board.panel = teacherPanel;
    board.stroke({{100, 100}, {140, 120}, {180, 160}, {220, 200}});
    const QStringList drawn = teacherPanel->getShapeIds();
    QCOMPARE(drawn.size(), 1);
    // The stroke crosses while events are processed, hence the retry; equal ids show that it is
    // the teacher's shape and not a new one.
    QTRY_COMPARE(m_studentView->drawPanel()->getShapeIds(), drawn);
    QCOMPARE(m_studentView->drawPanel()->currentPage()->id(), teacherPanel->currentPage()->id());
}

void TestWhiteboardParts::teachersPointerReachesTheStudent()
{
    // Drops what joining and opening the views sent, so that the pointer is the one message
    // counted below.
    m_harness->student().clearReceived();
    m_teacherView->sendLaserPosition(QPoint(200, 100));
    QVERIFY(m_harness->settle());
    const QStringList received = m_harness->student().received();
    QCOMPARE(received.size(), 1);
    QVERIFY2(received.first().startsWith("16,9:"), qPrintable(received.first()));

    // The student's pointer is not sent.
    m_harness->teacher().clearReceived();
    m_studentView->sendLaserPosition(QPoint(200, 100));
    // Waiting for the bus to settle first makes the empty list mean that nothing was sent, not
    // that something is still on its way.
    QVERIFY(m_harness->settle());
    QCOMPARE(m_harness->teacher().received(), QStringList());
}

void TestWhiteboardParts::popupsAndFont()
{
    // On the stack and parent of all that is made below, so everything goes with it at the end of
    // the test.
    QWidget host;
    WarningPopup *warning = m_teacherParts->createWarningPopup("提示", "tips", "确认", "", &host);
    QVERIFY(qobject_cast<PopupWarningWidget *>(warning));
    QCOMPARE(warning->parentWidget(), &host);
    // An empty cancel text hides the button. The popup is never shown, so isVisible would be false
    // in any case; isVisibleTo tells whether the button would appear with it.
    QVERIFY(!warning->findChild<QPushButton *>("btnCancel")->isVisibleTo(warning));
    TipPopup *tip = m_teacherParts->createTipPopup("恢复课件", &host);
    QVERIFY(dynamic_cast<PopupText *>(tip));
    QCOMPARE(tip->widget()->parentWidget(), &host);
    QCOMPARE(m_teacherParts->fontPixelRatio(), m_font->fontPixelRatio());
    auto *controller = dynamic_cast<ShapeController *>(m_teacherParts->createShapeController(&host));
    QVERIFY(controller);
    QCOMPARE(controller->parent(), &host);
}

QTEST_MAIN(TestWhiteboardParts)
#include "tst_whiteboardparts.moc"
