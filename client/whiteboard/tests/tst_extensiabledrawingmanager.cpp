#include "extensiabledrawingmanager.h"
#include "fakerobotpenlibrary.h"
#include "loggedlines.h"
#include "robotdrivewin.h"
#include "session/sessioninfo.h"
#include "signallingpeers.h"
#include "testlog.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/handwrtingdevice.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapetype.h>

#include <QPointer>
#include <QtTest>

namespace {

QString n(double value)
{
    return QString::number(value);
}

// A panel's pen input, written down call by call.
class RecordingPanel : public QWidget, public HandWrtingDevice
{
public:
    QStringList calls;

    void registerExtensiableDrawing(const QString &manufacturer, const QString &version) override
    {
        calls << QStringLiteral("register %1 %2").arg(manufacturer, version);
    }
    void onHandleDown(QString m, QString v, float x, float y, float p) override { pen("down", m, v, x, y, p); }
    void onHandleMove(QString m, QString v, float x, float y, float p) override { pen("move", m, v, x, y, p); }
    void onHandleUp(QString m, QString v, float x, float y, float p) override { pen("up", m, v, x, y, p); }
    void laserPointerMove(QString key, QPointF &point, const QColor &color, bool inPanel) override
    {
        calls << QStringLiteral("laser %1 %2,%3 %4%5")
                     .arg(key, n(point.x()), n(point.y()), color.name(), inPanel ? " in panel" : "");
    }
    void removeLaserPointer(const QString &key) override { calls << QStringLiteral("remove %1").arg(key); }

private:
    void pen(const char *name, const QString &m, const QString &v, float x, float y, float p)
    {
        calls << QStringLiteral("%1 %2 %3 %4,%5,%6").arg(QLatin1String(name), m, v, n(x), n(y), n(p));
    }
};

// What the manager emits, as text.
void recordManager(ExtensiableDrawingManager *manager, QStringList *log)
{
    QObject::connect(manager, &ExtensiableDrawingManager::sigRecvPoint,
                     [log](QString m, QString v, QString type, float x, float y, float p) {
                         *log << QStringLiteral("%1 %2 %3 %4,%5,%6").arg(type, m, v, n(x), n(y), n(p));
                     });
    QObject::connect(manager, &ExtensiableDrawingManager::sigDriveStatus,
                     [log](int state) { *log << QStringLiteral("status %1").arg(state); });
}

SessionData *sessionRecord(int role, bool miniBoard, int mode)
{
    auto *data = new SessionData;
    data->userId = role == SessionData::TeacherRole ? "t1" : "s1";
    data->role = role;
    data->miniBoardOpen = miniBoard;
    data->mode = mode;
    return data;
}

} // namespace

class TestExtensiableDrawingManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void points_data();
    void points();
    void pointsFollowThePanel();
    void tabletDrawsOnAPanel();

private:
    // The commands the action had the teacher's adapter send, as the student received them.
    QStringList commandsSentBy(const std::function<void()> &action);

    SignallingPeers m_peers;
    Peer *m_teacher = nullptr;
    Peer *m_student = nullptr;
};

void TestExtensiableDrawingManager::initTestCase()
{
    startTestLog();
    m_teacher = &m_peers.add("t1");
    m_student = &m_peers.add("s1");
    QVERIFY(SignallingPeers::join(*m_teacher));
    QVERIFY(SignallingPeers::join(*m_student));
}

QStringList TestExtensiableDrawingManager::commandsSentBy(const std::function<void()> &action)
{
    static int calls = 0;
    const QString marker = QString::number(++calls);
    const int before = m_student->log->commands.size();
    action();
    // Commands arrive in order: once this one is in, so is everything before it.
    m_teacher->adapter->sendCommand(99, 0, marker);
    const QString end = "99,0:" + marker;
    if (!QTest::qWaitFor([&] { return m_student->log->commands.contains(end); }, 10000))
        return {"nothing arrived"};
    QStringList sent = m_student->log->commands.mid(before);
    sent.removeAll(end);
    return sent;
}

// A teacher (t1) or a student (s1) on a 1200 x 700 panel whose drawing area is
// 1000 x 600 at (100, 50): the tablet's centre is the panel's centre.
void TestExtensiableDrawingManager::points_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("miniBoard");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mouseMode");
    QTest::addColumn<QSize>("panelSize"); // empty: no panel
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("panelCalls");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<QStringList>("commands");

    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    const QSize panel(1200, 700);
    const QStringList stroke {"down 600,350,0.5", "move 610,355,0.75", "up 620,360,0"};
    const QStringList strokeSeen {"mousePress Robot 1.0 600,350,0.5", "mouseMove Robot 1.0 610,355,0.75",
                                  "mouseRelease Robot 1.0 620,360,0"};
    const QString centre = "laser t1 0.5,0.5 #4645ff";

    QTest::newRow("no panel: the points only")
        << teacher << false << 1 << false << QSize() << stroke + QStringList {"laser 0.5,0.5,0"} << QStringList()
        << strokeSeen << QStringList();
    QTest::newRow("a stroke draws") << student << false << 1 << false << panel << stroke
                                    << QStringList {"down Robot 1.0 600,350,0.5", "move Robot 1.0 610,355,0.75",
                                                    "up Robot 1.0 620,360,0"}
                                    << strokeSeen << QStringList();
    QTest::newRow("mouse mode points without drawing")
        << teacher << false << 1 << true << panel << QStringList {"down 600,350,0.5", "laser 0.5,0.5,0"}
        << QStringList {centre} << QStringList {"mousePress Robot 1.0 600,350,0.5"} << QStringList {"16,9:0.5,0.5"};
    QTest::newRow("a student's hover stays here")
        << student << false << 1 << false << panel << QStringList {"laser 0.5,0.5,0"}
        << QStringList {"laser s1 0.5,0.5 #4645ff"} << QStringList() << QStringList();
    QTest::newRow("a teacher's hover goes to the peer")
        << teacher << false << 1 << false << panel << QStringList {"laser 0.25,0.75,0"}
        << QStringList {"laser t1 0.291667,0.714286 #4645ff"} << QStringList()
        << QStringList {"16,9:0.291667,0.714286"};
    QTest::newRow("on the mini board") << teacher << true << 1 << false << panel << QStringList {"laser 0.5,0.5,0"}
                                       << QStringList {centre} << QStringList() << QStringList {"17,9:0.5,0.5"};
    QTest::newRow("in the recording room") << teacher << false << 3 << false << panel << QStringList {"laser 0.5,0.5,0"}
                                           << QStringList {centre} << QStringList() << QStringList {"16,9:0.5,0.5"};
    QTest::newRow("never while drawing") << teacher << false << 1 << false << panel << QStringList {"laser 0.5,0.5,1"}
                                         << QStringList {centre} << QStringList() << QStringList();
    QTest::newRow("a panel without a size")
        << teacher << false << 1 << false << QSize(0, 0) << QStringList {"laser 0.5,0.5,0"} << QStringList()
        << QStringList() << QStringList();
    QTest::newRow("unplugging takes the pointer away")
        << teacher << false << 1 << false << panel << QStringList {"status 1", "status 0"} << QStringList {"remove t1"}
        << QStringList {"status 1", "status 0"} << QStringList();
}

void TestExtensiableDrawingManager::points()
{
    QFETCH(int, role);
    QFETCH(bool, miniBoard);
    QFETCH(int, mode);
    QFETCH(bool, mouseMode);
    QFETCH(QSize, panelSize);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, panelCalls);
    QFETCH(QStringList, emitted);
    QFETCH(QStringList, commands);

    SessionInfo session;
    session.setRoomData(sessionRecord(role, miniBoard, mode));
    ExtensiableDrawingManager manager(nullptr, &session, m_teacher->adapter.get());
    auto *driver = new ExtensiableDrawing("Robot", "1.0");
    manager.attach(driver);
    manager.onMappingAreaChanged(QRect(100, 50, 1000, 600));
    manager.setMouseMode(mouseMode);
    RecordingPanel panel;
    panel.resize(panelSize);
    if (panelSize.isValid())
        manager.setHandWrtingDevice(&panel);
    panel.calls.clear();
    QStringList got;
    recordManager(&manager, &got);

    const QStringList sent = commandsSentBy([&] {
        for (const QString &step : steps) {
            const QStringList words = step.split(' ');
            const QStringList v = words.value(1).split(',');
            const auto f = [&v](int i) {
                return v.value(i).toFloat();
            };
            if (words.at(0) == "down")
                manager.onHandleDown("Robot", "1.0", f(0), f(1), f(2));
            else if (words.at(0) == "move")
                manager.onHandleMove("Robot", "1.0", f(0), f(1), f(2));
            else if (words.at(0) == "up")
                manager.onHandleUp("Robot", "1.0", f(0), f(1), f(2));
            else if (words.at(0) == "laser")
                manager.onLaserMove(v.value(0).toDouble(), v.value(1).toDouble(), v.value(2).toInt());
            else
                emit driver->sigDriveStatus(v.value(0).toInt());
        }
    });
    QCOMPARE(panel.calls, panelCalls);
    QCOMPARE(got, emitted);
    QCOMPARE(sent, commands);
}

// The point signals follow the panel; the state signal stays from attach to the end.
void TestExtensiableDrawingManager::pointsFollowThePanel()
{
    SessionInfo session;
    session.setRoomData(sessionRecord(SessionData::StudentRole, false, 1));
    auto manager = std::make_unique<ExtensiableDrawingManager>(nullptr, &session, m_teacher->adapter.get());
    QPointer<ExtensiableDrawing> first = new ExtensiableDrawing("Robot", "1.0");
    QPointer<ExtensiableDrawing> second = new ExtensiableDrawing("Other", "2.0");
    manager->attach(first);
    manager->attach(nullptr);
    auto *panel = new RecordingPanel;
    panel->resize(1200, 700);
    QStringList got;
    recordManager(manager.get(), &got);

    const QStringList mapped = loggedLines([&] { manager->onMappingAreaChanged(QRect(100, 50, 1000, 600)); });
    QCOMPARE(mapped,
             QStringList {"[key]<ExtensiableDrawingManager::onMappingAreaChanged> #HandWritting mapping "
                          "rect changed, rect: 100,50,1000,600"});
    manager->setHandWrtingDevice(panel);
    manager->attach(second); // after the panel: no points yet
    QCOMPARE(second->mappingArea(), QRect());
    emit first->sigHandleDown("Robot", "1.0", 1, 2, 0.5f);
    emit second->sigHandleDown("Other", "2.0", 3, 4, 0.5f);
    emit second->sigDriveStatus(1);
    QCOMPARE(panel->calls, QStringList({"register Robot 1.0", "down Robot 1.0 1,2,0.5"}));
    QCOMPARE(got, QStringList({"mousePress Robot 1.0 1,2,0.5", "status 1"}));

    // The same panel again: both registered, one connection each.
    panel->calls.clear();
    got.clear();
    manager->setHandWrtingDevice(panel);
    emit first->sigHandleMove("Robot", "1.0", 5, 6, 0.5f);
    emit second->sigLaserMove(0.5, 0.5, 1);
    QCOMPARE(panel->calls,
             QStringList(
                 {"register Robot 1.0", "register Other 2.0", "move Robot 1.0 5,6,0.5", "laser s1 0.5,0.5 #4645ff"}));
    QCOMPARE(got, QStringList {"mouseMove Robot 1.0 5,6,0.5"});

    // No panel: the points go, the state stays.
    panel->calls.clear();
    got.clear();
    manager->setHandWrtingDevice(nullptr);
    emit first->sigHandleUp("Robot", "1.0", 7, 8, 0);
    emit first->sigDriveStatus(0);
    QCOMPARE(panel->calls, QStringList());
    QCOMPARE(got, QStringList {"status 0"});

    // A panel that goes without being taken back is forgotten.
    manager->setHandWrtingDevice(panel);
    delete panel;
    got.clear();
    emit first->sigHandleUp("Robot", "1.0", 7, 8, 0);
    emit first->sigLaserMove(0.5, 0.5, 0);
    emit first->sigDriveStatus(0);
    QCOMPARE(got, QStringList {"status 0"});

    manager.reset();
    QVERIFY(!first && !second);
}

// Reports from the library's own thread draw a pressure stroke on a real panel,
// on the GUI thread, as the user's own drawing.
void TestExtensiableDrawingManager::tabletDrawsOnAPanel()
{
    SessionInfo session;
    session.setRoomData(sessionRecord(SessionData::StudentRole, false, 1));
    FakeRobotPenLibrary library;
    library.setRecording(false);

    QWidget host;
    host.resize(1200, 700);
    auto *panel = new DrawPanel(&host);
    panel->setGeometry(0, 0, 1200, 700);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    panel->setPage("page1");
    panel->setCurrentUserId("s1");

    ExtensiableDrawingManager manager(nullptr, &session, m_teacher->adapter.get());
    manager.attach(new RobotDriveWin(&library, nullptr, [](int) {}));
    manager.setHandWrtingDevice(panel);
    manager.onMappingAreaChanged(QRect(100, 50, 1000, 600));

    QStringList seen;
    const auto record = [&](const char *name) {
        return [&seen, name](LogicalShape *const shape, PointData point) {
            QCOMPARE(QThread::currentThread(), qApp->thread());
            seen
                << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(shape->shapeType()).arg(n(point.pressure()));
        };
    };
    connect(panel, &DrawPanel::onLocalDrawingStarted, this, record("started"));
    connect(panel, &DrawPanel::onLocalDrawingMoving, this, record("moving"));
    connect(panel, &DrawPanel::onLocalDrawingEnd, this, record("end"));

    const auto push = [&library](int x, int y, int pressure) {
        for (int i = 0; i < 3; ++i)
            library.pushReport(FakeRobotPenLibrary::report(x, y, pressure));
    };
    push(1000, 400, 256);
    push(900, 500, 512);
    push(800, 600, 1023);
    push(800, 600, 0);
    QVERIFY(library.waitIdle());
    QTRY_COMPARE(seen.size(), 4);
    const QString type = QString::number(int(ShapeTypePressureLines));
    QCOMPARE(seen,
             QStringList({"started " + type + " 0.250244", "moving " + type + " 0.500489", "moving " + type + " 1",
                          "end " + type + " 0"}));
    QCOMPARE(panel->getShapeIds().size(), 1);
}

QTEST_MAIN(TestExtensiableDrawingManager)
#include "tst_extensiabledrawingmanager.moc"
