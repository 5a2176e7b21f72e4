#include "boardharness.h"
#include "mainwindowtoolbarwidget.h"
#include "miniboard.h"
#include "popupwarningwidget.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "signalwaits.h"
#include "testdatahome.h"
#include "util/commonutils.h"
#include "util/screenscale.h"

#include <nyDraw/drawpanel.h>

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {
// Every store request with the writing type it names: "<type> add|del <fileId> <pageNum>".
class TypedStore : public WritingStore
{
public:
    void addWriting(const QString &, const QString &type, const QString &fileId, const QString &pageNum,
                    const QString &, const QByteArray &, WriteDone done) override
    {
        calls << QStringLiteral("%1 add %2 %3").arg(type, fileId, pageNum);
        done({true, 0, QString()});
    }
    void deleteWritings(const QString &, const QString &type, const QString &fileId, const QString &pageNum,
                        const QString &, WriteDone done) override
    {
        calls << QStringLiteral("%1 del %2 %3").arg(type, fileId, pageNum);
        done({true, 0, QString()});
    }
    // Nothing stored yet: an empty board file. A fetch left unanswered keeps
    // the board not fetched.
    void getAllWritings(const QString &, const QString &type, const QString &fileId, FetchDone done) override
    {
        calls << QStringLiteral("%1 get %2").arg(type, fileId);
        if (answersFetches)
            done(true, 0, QString(), BoardHistory());
    }
    QStringList calls;
    bool answersFetches = true;
};

// A class window with its mini board covering it, on one side of the lesson.
struct MiniSide
{
    std::unique_ptr<QWidget> window;
    miniBoard *board = nullptr;
    TypedStore store;

    MiniSide(BoardSide &side, QSize size)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        MiniBoardContext context;
        context.sync = side.context();
        context.sync.store = &store;
        // Queues of the board's own, sending to that store.
        context.sync.changeQueues = nullptr;
        context.startDelayMs = 10;
        board = new miniBoard(window.get(), context);
        board->setGeometry(QRect(QPoint(0, 0), size));
        board->setCurrentUserId(side.data->userId);
        window->show();
        board->show();
    }
    QWidget *content() const { return board->findChild<QWidget *>(QStringLiteral("content")); }
    QWidget *titleBar() const { return board->findChild<QWidget *>(QStringLiteral("wgtTitle")); }
    QPushButton *button(const char *name) const { return board->findChild<QPushButton *>(QLatin1String(name)); }
    QScrollBar *hBar() const { return board->findChild<QScrollArea *>()->horizontalScrollBar(); }
    QScrollBar *vBar() const { return board->findChild<QScrollArea *>()->verticalScrollBar(); }
};

void send(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::NoButton,
          Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags with the left button from one point of the widget to others, all
// in the widget's coordinates.
void drag(QWidget *widget, QPoint from, const QList<QPoint> &path)
{
    send(widget, QEvent::MouseMove, from);
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint &to : path)
        send(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, path.isEmpty() ? from : path.last(), Qt::LeftButton);
}

void stroke(DrawPanel *panel, const QList<QPoint> &points)
{
    QWidget *viewport = panel->viewport();
    send(viewport, QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i < points.size(); ++i)
        send(viewport, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, points.last(), Qt::LeftButton);
}

QString viewPayload(float x, float y, float w, float h)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{"offsetX", x}, {"offsetY", y}, {"offsetWidth", w}, {"offsetHeight", h}}).toJson());
}

QStringList commandsOf(const BoardSide &side, const QString &prefix)
{
    QStringList found;
    for (const QString &command : side.received()) {
        if (command.startsWith(prefix))
            found << command;
    }
    return found;
}
} // namespace

class TestMiniBoard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sizesFollowTheBoard_data();
    void sizesFollowTheBoard();
    void maximiseToggles();
    void leftEdgeStopsAtNormalWidth();
    void titleDragStaysInside_data();
    void titleDragStaysInside();
    void studentFollowsTheTeacher();
    void contentRectArrives();
    void ignoresViewsThatDoNotFit_data();
    void ignoresViewsThatDoNotFit();
    void scrollRatios_data();
    void scrollRatios();
    void teacherAnswersAViewRequest();
    void viewExchangeWaitsForTheFetch_data();
    void viewExchangeWaitsForTheFetch();
    void fetchesOnceAndAgainOnReSync();
    void leavingRemovesThePointer();
    void strokesAndClearCross();
    void permissionsGuardTheBoard();
    void recordingRoomSendsNothing();
    void handlerGoesWithTheBoard();
    void viewportFollowsSetting_data();
    void viewportFollowsSetting();
    void toolBarPicksTools_data();
    void toolBarPicksTools();
    void clearEmptiesTheSaveFolder();
    void screenshots();

private:
    std::unique_ptr<TestDataHome> m_home;
    std::unique_ptr<BoardHarness> m_harness;
};

void TestMiniBoard::initTestCase()
{
    // Sizes as designed: a 1440-pixel screen at 111 DPI scales by 1.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestMiniBoard::cleanupTestCase()
{
    setScreenMetrics(ScreenMetrics());
}

void TestMiniBoard::init()
{
    m_home = std::make_unique<TestDataHome>();
    QVERIFY(m_home->isValid());
    // The panel's own viewport: no OpenGL on the offscreen platform.
    writeSetting(userSettingsFile(), QStringLiteral("RenderInfo"), QStringLiteral("viewRender"), 3);
    m_harness = std::make_unique<BoardHarness>();
    QVERIFY(m_harness->isJoined());
}

void TestMiniBoard::cleanup()
{
    m_harness.reset();
    m_home.reset();
}

void TestMiniBoard::sizesFollowTheBoard_data()
{
    QTest::addColumn<QSize>("board");
    QTest::addColumn<QSize>("normal");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QRect>("content");
    QTest::addColumn<QSize>("surface");

    // Title 37, line 1, toolbar 208 high.
    QTest::newRow("1200x900") << QSize(1200, 900) << QSize(300, 300) << QSize(800, 600)
                              << QRect(1200 - 800 - 70, 900 - 600 - 70, 800, 600) << QSize(780, 600 - 37 - 1 - 7);
    QTest::newRow("title and toolbar higher than a third")
        << QSize(800, 600) << QSize(200, 37 + 208 + 10) << QSize(532, 400)
        << QRect(800 - 532 - 70, 600 - 400 - 70, 532, 400) << QSize(512, 400 - 37 - 1 - 7);
}

void TestMiniBoard::sizesFollowTheBoard()
{
    QFETCH(QSize, board);
    QFETCH(QSize, normal);
    QFETCH(QSize, maximum);
    QFETCH(QRect, content);
    QFETCH(QSize, surface);

    MiniSide side(m_harness->teacher(), board);
    QCOMPARE(side.board->normalSize(), normal);
    QCOMPARE(side.board->maximumContentSize(), maximum);
    QCOMPARE(side.content()->geometry(), content);
    QCOMPARE(side.board->drawPanel()->size(), surface);
    QCOMPARE(side.board->drawPanel()->getNormalizeCoordinate(), QRectF(QPointF(0, 0), surface));
}

void TestMiniBoard::maximiseToggles()
{
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    QWidget *content = teacher.content();

    teacher.button("btnMax")->click(); // maximised: back to the normal size, same corner
    QCOMPARE(content->geometry(), QRect(330, 230, 300, 300));

    drag(teacher.titleBar(), QPoint(10, 10), {QPoint(10 + 850 - 330, 10 + 550 - 230)});
    QCOMPARE(content->pos(), QPoint(850, 550));
    teacher.button("btnMax")->click(); // would overflow: put back 70 pixels inside
    QCOMPARE(content->geometry(), QRect(1200 - 800 - 70, 900 - 600 - 70, 800, 600));

    QVERIFY(m_harness->settle());
    QCOMPARE(student.content()->geometry(), content->geometry());
}

void TestMiniBoard::leftEdgeStopsAtNormalWidth()
{
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    QWidget *content = teacher.content();
    const QRect start = content->geometry(); // 330, 230, 800 x 600
    const int middle = start.height() / 2;

    send(content, QEvent::MouseMove, QPoint(1, middle));
    QCOMPARE(teacher.board->resizeEdge(), miniBoard::EdgeLeft);
    // The board's x 730 leaves 400; x 880 would leave less than the normal 300.
    drag(content, QPoint(1, middle), {QPoint(730 - start.left(), middle)});
    QCOMPARE(content->geometry(), QRect(730, start.top(), start.right() - 730 + 1, start.height()));
    const QRect narrowest = content->geometry();
    drag(content, QPoint(1, middle), {QPoint(880 - narrowest.left(), middle)});
    QCOMPARE(content->geometry(), narrowest);
    QVERIFY(content->width() > teacher.board->normalSize().width());
}

void TestMiniBoard::titleDragStaysInside_data()
{
    QTest::addColumn<QPoint>("to"); // where the grabbed point goes, in the board
    QTest::addColumn<QPoint>("corner"); // where the content area ends up

    // Grabbed at (10, 10) of an 800 x 600 content area on a 1200 x 900 board.
    QTest::newRow("inside") << QPoint(110, 60) << QPoint(100, 50);
    QTest::newRow("beyond the right edge") << QPoint(2000, 60) << QPoint(400, 50);
    QTest::newRow("beyond the bottom") << QPoint(110, 5000) << QPoint(100, 300);
    QTest::newRow("beyond the left and top") << QPoint(-300, -40) << QPoint(0, 0);
}

void TestMiniBoard::titleDragStaysInside()
{
    QFETCH(QPoint, to);
    QFETCH(QPoint, corner);

    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    QWidget *title = teacher.titleBar();
    drag(title, QPoint(10, 10), {title->mapFrom(teacher.board, to)});
    QCOMPARE(teacher.content()->pos(), corner);
}

void TestMiniBoard::studentFollowsTheTeacher()
{
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    QWidget *content = student.content();
    QVERIFY(student.button("btnMax")->isHidden());
    QVERIFY(student.button("btnClose")->isHidden());
    QVERIFY(!teacher.button("btnMax")->isHidden());

    // Edges are inert on the student's side.
    const QRect start = content->geometry();
    send(content, QEvent::MouseMove, QPoint(1, 100));
    QCOMPARE(student.board->resizeEdge(), miniBoard::EdgeNone);
    drag(content, QPoint(1, 100), {QPoint(300, 100)});
    QCOMPARE(content->geometry(), start);

    // The title still moves the student's own content area ...
    drag(student.titleBar(), QPoint(10, 10), {QPoint(10 - 100, 10 - 100)});
    QCOMPARE(content->pos(), start.topLeft() - QPoint(100, 100));
    QVERIFY(m_harness->settle());
    QVERIFY(commandsOf(m_harness->teacher(), "17,256:").isEmpty());
    // ... until the teacher's next view.
    drag(teacher.titleBar(), QPoint(10, 10), {QPoint(10 - 30, 10 - 30)});
    QVERIFY(m_harness->settle());
    QCOMPARE(content->geometry(), teacher.content()->geometry());

    // A view command reaching the teacher changes nothing there.
    const QRect teachers = teacher.content()->geometry();
    m_harness->student().peer.adapter->sendCommand(17, 256, viewPayload(0.25f, 0.5f, 0.5f, 0.25f));
    QVERIFY(m_harness->settle());
    QCOMPARE(commandsOf(m_harness->teacher(), "17,256:").size(), 1);
    QCOMPARE(teacher.content()->geometry(), teachers);
}

void TestMiniBoard::contentRectArrives()
{
    MiniSide student(m_harness->student(), QSize(800, 600));
    m_harness->teacher().peer.adapter->sendCommand(17, 256, viewPayload(0.25f, 0.5f, 0.5f, 0.25f));
    QVERIFY(m_harness->settle());
    QCOMPARE(student.content()->geometry(), QRect(200, 300, 400, 150));
}

void TestMiniBoard::ignoresViewsThatDoNotFit_data()
{
    QTest::addColumn<QVector<float>>("view");
    QTest::newRow("left beyond any pixel") << QVector<float> {1e30f, 0.1f, 0.5f, 0.5f};
    QTest::newRow("height beyond any pixel") << QVector<float> {0.1f, 0.1f, 0.5f, -1e20f};
    QTest::newRow("negative width") << QVector<float> {0.1f, 0.1f, -0.5f, 0.5f};
}

void TestMiniBoard::ignoresViewsThatDoNotFit()
{
    QFETCH(QVector<float>, view);
    MiniSide student(m_harness->student(), QSize(800, 600));
    const QRect before = student.content()->geometry();
    student.board->onPresentContentRect(view[0], view[1], view[2], view[3]);
    QCOMPARE(student.content()->geometry(), before);
}

void TestMiniBoard::scrollRatios_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<int>("value");

    QTest::newRow("half of 301") << 301 << "0.5" << 150;
    QTest::newRow("no range") << 0 << "0.5" << 0;
    QTest::newRow("far above 1") << 301 << "1e30" << 301;
    QTest::newRow("below 0") << 301 << "-3" << 0;
}

void TestMiniBoard::scrollRatios()
{
    QFETCH(int, maximum);
    QFETCH(QString, ratio);
    QFETCH(int, value);

    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    for (MiniSide *side : {&teacher, &student}) {
        side->hBar()->setRange(0, maximum);
        side->vBar()->setRange(0, maximum);
        side->hBar()->setValue(0);
        side->vBar()->setValue(0);
    }
    // Straight to the command subjects: the scroll areas' own layout would
    // set the ranges back meanwhile.
    QVERIFY(m_harness->student().subject->dispatch(17, 257, ratio));
    QVERIFY(m_harness->student().subject->dispatch(17, 258, ratio));
    QVERIFY(m_harness->teacher().subject->dispatch(17, 257, ratio));
    QCOMPARE(student.hBar()->value(), value);
    QCOMPARE(student.vBar()->value(), value);
    QCOMPARE(teacher.hBar()->value(), 0);
}

void TestMiniBoard::teacherAnswersAViewRequest()
{
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    student.content()->move(10, 10);
    m_harness->student().peer.adapter->sendCommand(17, 259, QString());
    QTRY_COMPARE(commandsOf(m_harness->student(), "17,256:").size(), 1);
    QCOMPARE(student.content()->geometry(), teacher.content()->geometry());
}

void TestMiniBoard::viewExchangeWaitsForTheFetch_data()
{
    QTest::addColumn<bool>("teacherFetched");
    QTest::addColumn<bool>("studentFetched");
    QTest::newRow("both fetched") << true << true;
    QTest::newRow("the student's not fetched") << true << false;
    QTest::newRow("the teacher's not fetched") << false << true;
}

void TestMiniBoard::viewExchangeWaitsForTheFetch()
{
    QFETCH(bool, teacherFetched);
    QFETCH(bool, studentFetched);
    BoardSide &teacherSide = m_harness->teacher();
    BoardSide &studentSide = m_harness->student();
    MiniSide teacher(teacherSide, QSize(1200, 900));
    MiniSide student(studentSide, QSize(1200, 900));
    teacher.store.answersFetches = teacherFetched;
    student.store.answersFetches = studentFetched;
    teacher.board->start();
    student.content()->move(10, 10);
    student.board->start();
    student.board->askAllShapesFromTeacher();
    QCOMPARE(student.store.calls, QStringList {"1 get MINIPANEL"});
    QCOMPARE(student.board->synchronizer()->pageId(), QStringLiteral("MINIPANEL0"));

    // The student's start timer asks for the teacher's view only once its
    // board is fetched; otherwise it waits for the teacher's next move.
    if (studentFetched)
        QTRY_COMPARE(commandsOf(teacherSide, "17,259:").size(), 1);
    else
        QTest::qWait(100);
    QVERIFY(m_harness->settle());
    QCOMPARE(commandsOf(teacherSide, "17,259:").size(), studentFetched ? 1 : 0);
    QCOMPARE(commandsOf(teacherSide, "65,1:").size(), studentFetched ? 1 : 0);
    QCOMPARE(student.content()->geometry() == teacher.content()->geometry(), studentFetched);
    // The teacher's answer carries the scroll ratios only once its board is fetched.
    QCOMPARE(commandsOf(studentSide, "17,258:").size(), studentFetched && teacherFetched ? 1 : 0);

    teacher.hBar()->setRange(0, 200);
    teacher.hBar()->setValue(100);
    QVERIFY(m_harness->settle());
    const QStringList ratios = commandsOf(studentSide, "17,257:");
    QCOMPARE(ratios.isEmpty(), !teacherFetched);
    if (teacherFetched)
        QVERIFY(ratios.contains(QStringLiteral("17,257:0.5")));
}

void TestMiniBoard::fetchesOnceAndAgainOnReSync()
{
    MiniSide student(m_harness->student(), QSize(1200, 900));
    student.board->start();
    student.board->start(); // opened again: fetched already
    QCOMPARE(student.store.calls, QStringList {"1 get MINIPANEL"});
    student.board->reSync(); // the network came back
    QCOMPARE(student.store.calls, (QStringList {"1 get MINIPANEL", "1 get MINIPANEL"}));
}

void TestMiniBoard::leavingRemovesThePointer()
{
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    QSignalSpy entered(teacher.board, &miniBoard::sigContentEnter);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(teacher.content(), &enter);
    QCOMPARE(entered.count(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(teacher.content(), &leave);
    QVERIFY(m_harness->settle());
    QCOMPARE(commandsOf(m_harness->student(), "17,10:"), QStringList {"17,10:"});
}

void TestMiniBoard::strokesAndClearCross()
{
    m_harness->teacher().eraseBatchMs = 10;
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    teacher.board->start();
    student.board->start();

    stroke(teacher.board->drawPanel(), {QPoint(50, 50), QPoint(80, 70), QPoint(120, 90), QPoint(160, 90)});
    QVERIFY(m_harness->settle());
    const QStringList ids = teacher.board->drawPanel()->getShapeIds();
    QCOMPARE(ids.size(), 1);
    QCOMPARE(student.board->drawPanel()->getShapeIds(), ids);
    QCOMPARE(teacher.store.calls, (QStringList {"1 get MINIPANEL", "1 add MINIPANEL 0"}));
    QVERIFY(!commandsOf(m_harness->student(), "17,2:").isEmpty());

    emit teacher.board->toolBar()->sigButtonClicked(ToolBarClear);
    auto *question = teacher.window->findChild<PopupWarningWidget *>();
    QVERIFY(question);
    QVERIFY(teacher.board->drawPanel()->getShapeIds() == ids); // nothing before the answer
    question->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    QVERIFY(teacher.board->drawPanel()->getShapeIds().isEmpty());
    QTRY_COMPARE(teacher.store.calls.size(), 3);
    QCOMPARE(teacher.store.calls.last(), QStringLiteral("1 del MINIPANEL 0"));
    QVERIFY(m_harness->settle());
    QVERIFY(student.board->drawPanel()->getShapeIds().isEmpty());
    QCOMPARE(commandsOf(m_harness->student(), "17,5:").size(), 1);
}

void TestMiniBoard::permissionsGuardTheBoard()
{
    m_harness->student().eraseBatchMs = 10;
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    teacher.board->start();
    student.board->start();
    stroke(teacher.board->drawPanel(), {QPoint(50, 50), QPoint(80, 70), QPoint(120, 90)});
    QVERIFY(m_harness->settle());
    const QStringList teachers = teacher.board->drawPanel()->getShapeIds();
    QCOMPARE(teachers.size(), 1);
    stroke(student.board->drawPanel(), {QPoint(250, 150), QPoint(280, 170), QPoint(320, 190)});
    QVERIFY(m_harness->settle());
    QCOMPARE(teacher.board->drawPanel()->getShapeIds().size(), 2);

    // The student's clear removes only the student's own stroke, on both boards.
    emit student.board->toolBar()->sigButtonClicked(ToolBarClear);
    auto *question = student.window->findChild<PopupWarningWidget *>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    QCOMPARE(student.board->drawPanel()->getShapeIds(), teachers);
    QTRY_COMPARE(teacher.board->drawPanel()->getShapeIds(), teachers);

    // An erase of the teacher's stroke from the student, sent all the same, is refused.
    m_harness->student().peer.adapter->sendCommand(17, 5, "s1|MINIPANEL0|" + teachers.first());
    QVERIFY(m_harness->settle());
    QCOMPARE(teacher.board->drawPanel()->getShapeIds(), teachers);
}

void TestMiniBoard::recordingRoomSendsNothing()
{
    m_harness->teacher().data->mode = RecordingRoom;
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    teacher.board->start();
    stroke(teacher.board->drawPanel(), {QPoint(50, 50), QPoint(80, 70), QPoint(120, 90)});
    teacher.button("btnMax")->click();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(teacher.content(), &leave);
    QVERIFY(m_harness->settle());
    QCOMPARE(teacher.board->drawPanel()->getShapeIds().size(), 1);
    QVERIFY(m_harness->student().received().isEmpty());
    QVERIFY(teacher.store.calls.isEmpty());
}

void TestMiniBoard::handlerGoesWithTheBoard()
{
    BoardSide &side = m_harness->student();
    auto student = std::make_unique<MiniSide>(side, QSize(800, 600));
    QVERIFY(side.subject->dispatch(17, 259, QString()));
    student.reset();
    QVERIFY(!side.subject->dispatch(17, 259, QString()));
    QVERIFY(!side.subject->dispatch(17, 2, QStringLiteral("{}")));
}

void TestMiniBoard::viewportFollowsSetting_data()
{
    QTest::addColumn<QVariant>("viewRender");
    QTest::addColumn<bool>("openGl");
    QTest::addColumn<int>("samples"); // -1: the OpenGL widget's default format

    QTest::newRow("3: the panel's own") << QVariant(3) << false << 0;
    QTest::newRow("1: multisampled") << QVariant(1) << true << 4;
    QTest::newRow("2: plain") << QVariant(2) << true << -1;
    QTest::newRow("missing: by machine") << QVariant() << true << (isMacAllowed() ? 4 : -1);
}

void TestMiniBoard::viewportFollowsSetting()
{
    QFETCH(QVariant, viewRender);
    QFETCH(bool, openGl);
    QFETCH(int, samples);

    writeSetting(userSettingsFile(), QStringLiteral("RenderInfo"), QStringLiteral("viewRender"), viewRender);
    MiniBoardContext context;
    context.sync = m_harness->student().context();
    miniBoard board(nullptr, context); // never shown: no OpenGL context is made
    auto *viewport = qobject_cast<QOpenGLWidget *>(board.drawPanel()->viewport());
    QCOMPARE(viewport != nullptr, openGl);
    if (viewport) {
        QCOMPARE(viewport->format().samples(), samples);
        if (samples == 4)
            QCOMPARE(viewport->format().depthBufferSize(), 0);
    }
}

void TestMiniBoard::toolBarPicksTools_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("penStatus");
    QTest::newRow("eraser") << int(ToolBarEraser) << int(PenStatusEraser);
    QTest::newRow("pen after the eraser") << int(ToolBarPen) << int(ShapeTypeBezier);
    QTest::newRow("palette keeps the tool") << int(ToolBarPallete) << int(PenStatusEraser);
}

void TestMiniBoard::toolBarPicksTools()
{
    QFETCH(int, button);
    QFETCH(int, penStatus);
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    DrawPanel *panel = teacher.board->drawPanel();
    QCOMPARE(int(panel->penStatus()), int(ShapeTypeBezier)); // the board starts with the pen
    emit teacher.board->toolBar()->sigButtonClicked(ToolBarEraser);
    emit teacher.board->toolBar()->sigButtonClicked(ToolBarButtonType(button));
    QCOMPARE(int(panel->penStatus()), penStatus);
}

void TestMiniBoard::clearEmptiesTheSaveFolder()
{
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    teacher.board->initSaveFolder();
    QCOMPARE(teacher.board->drawPanel()->saveFolder(), miniShapesDir());
    teacher.board->start();
    // The stroke is saved away from the GUI thread: its files are there once the save says so.
    QSignalSpy saved(teacher.board->drawPanel(), &DrawPanel::onSaved);
    stroke(teacher.board->drawPanel(), {QPoint(50, 50), QPoint(80, 70), QPoint(120, 90)});
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(!QDir(miniShapesDir()).isEmpty());
    teacher.board->onClear();
    QVERIFY(teacher.board->drawPanel()->getShapeIds().isEmpty());
    QVERIFY(QDir(miniShapesDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestMiniBoard::screenshots()
{
    QDir dir(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(dir.mkpath("."));
    MiniSide teacher(m_harness->teacher(), QSize(1200, 900));
    MiniSide student(m_harness->student(), QSize(1200, 900));
    teacher.board->start();
    student.board->start();
    stroke(teacher.board->drawPanel(), {QPoint(60, 80), QPoint(140, 40), QPoint(220, 120), QPoint(300, 60)});
    QVERIFY(m_harness->settle());
    QCOMPARE(student.board->drawPanel()->getShapeIds().size(), 1);
    // Both panels done drawing their pages.
    QVERIFY(settleEventLoop());
    for (MiniSide *side : {&teacher, &student}) {
        QPalette page = side->window->palette();
        page.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
        side->window->setPalette(page);
        side->window->setAutoFillBackground(true);
        const QImage image = side->window->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(dir.filePath(side == &teacher ? "miniboard_teacher.png" : "miniboard_student.png")));
    }
}

QTEST_MAIN(TestMiniBoard)
#include "tst_miniboard.moc"
