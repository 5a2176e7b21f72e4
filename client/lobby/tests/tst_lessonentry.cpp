// Lesson entry and exit through the scripting bridge: the machine check, the
// four page methods, the session record, the settings dialog, the lesson
// window's life and the end-of-class reports, against the local lesson
// services.
#include "agoradevicemanager.h"
#include "avsettingwidget.h"
#include "classlifecycle.h"
#include "classroomdoubles.h"
#include "fakesysprobe.h"
#include "fakeuploads.h"
#include "fakevideoengine.h"
#include "http/tavrohttpproxy.h"
#include "keptclassends.h"
#include "lessonentry.h"
#include "lessonwindows.h"
#include "log/tavrolog.h"
#include "machinezone.h"
#include "olmowebenginebridge.h"
#include "popupwarningwidget.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/recordjournal.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "system/tavrogetsysinfo.h"
#include "testdatahome.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QScreen>
#include <QTimeZone>
#include <QtTest>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(HttpReply)

namespace {

const QString kClassTimePath = "/durazud/service_admin_platform/realityClassTimeNew";
const QString kClassStatusPath = "/durazud/service_admin_platform/getClassLiveStatus";
const QString kAsking = "正在下课，等待服务器确认...";
const QString kRetrying = "下课请求尚未送达服务器，正在重试...";

QString teacherLogin(const QString &userId)
{
    return QStringLiteral(R"({"teacherEmail":"%1","teacherName":"Tea"})").arg(userId);
}

// Answers the services give while they cannot take a report.
QList<HttpReply> refusals(int count)
{
    return QVector<HttpReply>(count, HttpReply::json("{}", 502)).toList();
}

// As a run that asked for it a minute ago kept it.
QByteArray keptEnd(const QString &userId, const QString &roomId)
{
    return QStringLiteral(R"({"userId":"%1","roomId":"%2","askedAt":%3})")
        .arg(userId, roomId)
        .arg(QDateTime::currentMSecsSinceEpoch() - 60000)
        .toUtf8();
}

// A class window as the bridge sees one: frameless, and never sized before
// it shows.
class StandInClassWindow : public QWidget
{
    Q_OBJECT
public:
    StandInClassWindow() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }
    QSize sizeHint() const override { return {500, 300}; }
signals:
    void sigClose();
    void sigClassOver();
    void sigUploadRecord(bool bOver);
    void sigReload();
};

// Sized by itself, as the recording room is.
class StandInRecordRoom : public QWidget
{
    Q_OBJECT
public:
    StandInRecordRoom()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(420, 260);
    }
signals:
    void sigClose();
    void sigReload();
};

class StandInWindows : public LessonWindowFactory
{
public:
    QPointer<StandInClassWindow> classWindow;
    QPointer<StandInRecordRoom> recordRoom;
    int made = 0;
    QWidget *createClassWindow(ExtensiableDrawingManager *) override
    {
        ++made;
        return classWindow = new StandInClassWindow;
    }
    QWidget *createRecordRoom(ExtensiableDrawingManager *) override
    {
        ++made;
        return recordRoom = new StandInRecordRoom;
    }
};

std::unique_ptr<tavroGetSysInfo> machineWith(int totalMB, int availableMB)
{
    auto probe = std::make_unique<FakeSysProbe>();
    probe->values.memory = MemoryFigures {quint64(totalMB) << 20, quint64(availableMB) << 20};
    return std::make_unique<tavroGetSysInfo>(std::move(probe));
}

// Whether one of the widget's labels says the text.
bool says(const QWidget *widget, const QString &text)
{
    const QList<QLabel *> labels = widget->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel *label) { return label->text().contains(text); });
}

// Answers the machine warning with one of its buttons once it shows.
void answerMachineWarning(QWidget *shell, bool leave, bool *seen)
{
    QTimer::singleShot(0, shell, [shell, leave, seen] {
        auto *popup = shell->findChild<PopupWarningWidget *>("machineWarning");
        *seen = popup != nullptr;
        if (!popup)
            return;
        if (leave)
            popup->on_btnOK_clicked();
        else
            popup->on_btnCancel_clicked();
    });
}

} // namespace

class TestLessonEntry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void machineWarning_data();
    void machineWarning();
    void machineWarningAnswer_data();
    void machineWarningAnswer();
    void machineWarningGoneWithoutAnAnswer();
    void entries_data();
    void entries();
    void courseEntryFieldsByRole_data();
    void courseEntryFieldsByRole();
    void busyWhileALessonWindowIsOpen();
    void secondEntryWhileTheDialogIsOpen();
    void settingsDialogClosedResumesTheUploads();
    void lobbyHiddenWhileTheWindowLives_data();
    void lobbyHiddenWhileTheWindowLives();
    void lessonWindowsKeepToTheCorner_data();
    void lessonWindowsKeepToTheCorner();
    void classWindowLeavesItsVideos();
    void textsThatAreNoEntry_data();
    void textsThatAreNoEntry();
    void classOverKeptUntilTaken_data();
    void classOverKeptUntilTaken();
    void otherFailedReportsCauseNone();
    void classOverGoesSoonOnceTakeable();
    void endsWaitTheirTurnUntilTheServicesAnswer();
    void entryWhileItsEndIsOnItsWay();
    void endingWarningFollowsTheEnd_data();
    void endingWarningFollowsTheEnd();
    void classEndKeptAcrossAClose();
    void endsLeftByAKilledClient();
    void keptEndGoesForTheAccountThatAsked();
    void endTooOldForItsClassIsSetAside();
    void endAskedAgainWhileItsClassCanRun_data();
    void endAskedAgainWhileItsClassCanRun();

private:
    void makeBridge(int totalMB = 16000, int availableMB = 8000, QSize screen = QSize(1920, 1080),
                    int classOverFirstPauseMs = ClassOverReport::kFirstPauseMs,
                    int classOverLongestPauseMs = ClassOverReport::kLongestPauseMs);
    void confirmDialog();
    // The teacher ends the class of the room, whose first report the
    // services refuse; the class window closes.
    void endClassRefusedOnce(const QString &room, const QString &teacher = "T1");
    int reportsOf(const QString &room) const;
    // The accounts the room's class-time reports were sent for, in order.
    QStringList reportersOf(const QString &room) const;
    int classStatusOf(const QString &room) const
    {
        return m_services->state().value("classStatus").toObject().value(room).toInt();
    }
    QJsonArray journal(const QString &list) const { return m_services->state().value(list).toArray(); }
    SessionData *record() const { return SessionInfo::instance()->data(); }

    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<QWidget> m_shell;
    std::unique_ptr<tavroGetSysInfo> m_machine;
    std::unique_ptr<TavroHttpProxy> m_proxy;
    std::unique_ptr<FakeVideoEngine> m_engine;
    std::unique_ptr<AgoraDeviceManager> m_devices;
    FakeUploads m_uploads;
    StandInWindows m_windows;
    OlmoWebEngineBridge *m_bridge = nullptr; // a child of the shell
    qint64 m_classEndsAheadMs = 0; // of the machine's clock, where the ends of class are judged
};

void TestLessonEntry::initTestCase()
{
    // Kept to the end of the process: the log writer flushes at exit.
    static TestDataHome home;
    QVERIFY(home.isValid());
    TavroLog::instance()->start();
    QString error;
    m_services = startForClient(home.dataHome() + "/services", &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestLessonEntry::init()
{
    SessionInfo::instance()->setRoomData(new SessionData);
    m_windows.made = 0;
}

void TestLessonEntry::cleanup()
{
    writeSetting(userSettingsFile(), "Window", "corner", QString());
    m_shell.reset();
    delete m_windows.classWindow;
    delete m_windows.recordRoom;
    m_proxy.reset();
    m_devices.reset();
    m_engine.reset();
    m_machine.reset();
    m_classEndsAheadMs = 0;
}

void TestLessonEntry::makeBridge(int totalMB, int availableMB, QSize screen, int classOverFirstPauseMs,
                                 int classOverLongestPauseMs)
{
    m_shell = std::make_unique<QWidget>();
    m_shell->resize(1280, 800);
    m_shell->show();
    m_machine = machineWith(totalMB, availableMB);
    m_proxy = std::make_unique<TavroHttpProxy>();
    m_engine = std::make_unique<FakeVideoEngine>();
    m_devices = std::make_unique<AgoraDeviceManager>();
    OlmoWebEngineBridge::Collaborators collaborators;
    collaborators.uploads = &m_uploads;
    collaborators.session = SessionInfo::instance();
    collaborators.lessonWindows = &m_windows;
    collaborators.sysInfo = m_machine.get();
    collaborators.screenSize = screen;
    collaborators.proxy = m_proxy.get();
    collaborators.engine = m_engine.get();
    collaborators.devices = m_devices.get();
    collaborators.classOverFirstPauseMs = classOverFirstPauseMs;
    collaborators.classOverLongestPauseMs = classOverLongestPauseMs;
    collaborators.classEndsNowMs = [this] {
        return QDateTime::currentMSecsSinceEpoch() + m_classEndsAheadMs;
    };
    m_bridge = new OlmoWebEngineBridge(m_shell.get(), collaborators);
    m_bridge->initUploadTasks();
    m_uploads.queue->calls.clear();
}

void TestLessonEntry::endClassRefusedOnce(const QString &room, const QString &teacher)
{
    m_bridge->enterRoom("C1", "L1", "S1", 1, teacher, "Tea", room, "");
    confirmDialog();
    QVERIFY(m_windows.classWindow);
    record()->classStatus = 1;
    m_services->queueReplies(kClassTimePath, refusals(1));
    emit m_windows.classWindow->sigClassOver();
    emit m_windows.classWindow->sigClose();
    QTRY_COMPARE(m_bridge->classOverReport()->noticeText(), kRetrying);
}

int TestLessonEntry::reportsOf(const QString &room) const
{
    int reports = 0;
    for (const QJsonValue &entry : journal("classTimeReports"))
        reports += entry.toObject().value("roomId").toString() == room;
    return reports;
}

QStringList TestLessonEntry::reportersOf(const QString &room) const
{
    QStringList accounts;
    for (const QJsonValue &entry : journal("classTimeReports")) {
        if (entry.toObject().value("roomId").toString() == room)
            accounts << entry.toObject().value("userId").toString();
    }
    return accounts;
}

void TestLessonEntry::confirmDialog()
{
    QVERIFY(m_bridge->settingsDialog());
    emit m_bridge->settingsDialog()->sigOkClicked();
}

void TestLessonEntry::machineWarning_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("totalMB");
    QTest::addColumn<int>("availableMB");
    QTest::addColumn<QString>("warning"); // "" none, "screen", "memory", "both"

    QTest::newRow("fine") << QSize(1920, 1080) << 16000 << 2000 << "";
    QTest::newRow("1280x1024") << QSize(1280, 1024) << 16000 << 8000 << "";
    QTest::newRow("1280x800") << QSize(1280, 800) << 16000 << 8000 << "";
    QTest::newRow("1366x700") << QSize(1366, 700) << 16000 << 8000 << "";
    QTest::newRow("1280x720") << QSize(1280, 720) << 16000 << 8000 << "screen";
    QTest::newRow("900 of 16000") << QSize(1920, 1080) << 16000 << 900 << "memory";
    QTest::newRow("1500 of 16000") << QSize(1920, 1080) << 16000 << 1500 << "memory";
    QTest::newRow("1024 of 2048") << QSize(1920, 1080) << 2048 << 1024 << "";
    QTest::newRow("both") << QSize(1280, 720) << 16000 << 900 << "both";
}

void TestLessonEntry::machineWarning()
{
    QFETCH(QSize, screen);
    QFETCH(int, totalMB);
    QFETCH(int, availableMB);
    QFETCH(QString, warning);
    const QString text = LessonEntry::machineWarning({screen, totalMB, availableMB});
    if (warning.isEmpty())
        QCOMPARE(text, QString());
    else if (warning == "screen")
        QCOMPARE(text, QString("分辨率:1280*720（底线分辨率：1366*768），更换分辨率更高的显示器将会优化上课体验哦"));
    else if (warning == "memory")
        QVERIFY(text.startsWith("cpu占用超过90%或空闲内存小于1GB"));
    else
        QVERIFY(text.startsWith("您的分辨率低于1366*768且cpu占用过高"));
}

void TestLessonEntry::machineWarningAnswer_data()
{
    QTest::addColumn<bool>("leave");
    QTest::newRow("离开") << true;
    QTest::newRow("仍要进入") << false;
}

void TestLessonEntry::machineWarningAnswer()
{
    QFETCH(bool, leave);
    makeBridge(16000, 900);
    bool seen = false;
    answerMachineWarning(m_shell.get(), leave, &seen);
    QCOMPARE(m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R100", "t@x"), QVariant(QString()));
    QVERIFY(seen);
    QCOMPARE(m_bridge->settingsDialog() != nullptr, !leave);
    QCOMPARE(record()->roomId, leave ? QString() : QString("R100"));
}

void TestLessonEntry::machineWarningGoneWithoutAnAnswer()
{
    makeBridge(16000, 900);
    bool seen = false;
    QTimer::singleShot(0, m_shell.get(), [this, &seen] {
        auto *popup = m_shell->findChild<PopupWarningWidget *>("machineWarning");
        seen = popup != nullptr;
        if (popup)
            popup->deleteLater();
    });
    QCOMPARE(m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R100", "t@x"), QVariant(QString()));
    QVERIFY(seen);
    // Nobody chose to go on: nothing is entered.
    QVERIFY(!m_bridge->settingsDialog());
    QCOMPARE(record()->roomId, QString());
}

void TestLessonEntry::entries_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("window"); // "class" or "room"

    QTest::newRow("live class") << "enterRoom"
                                << "R200" << 1 << 1 << true << "class";
    QTest::newRow("student") << "enterRoom"
                             << "R201" << 2 << 1 << true << "class";
    QTest::newRow("mock class") << "enterRoom"
                                << "abc-202" << 1 << 2 << false << "class";
    QTest::newRow("mock class without -") << "createMoke"
                                          << "R203" << 1 << 2 << true << "class";
    QTest::newRow("recording room") << "enterRecord"
                                    << "" << 1 << 3 << false << "room";
    QTest::newRow("by JSON") << "enterRoomByJson"
                             << "R204" << 2 << 1 << true << "class";
}

void TestLessonEntry::entries()
{
    QFETCH(QString, method);
    QFETCH(QString, roomId);
    QFETCH(int, role);
    QFETCH(int, mode);
    QFETCH(bool, reported);
    QFETCH(QString, window);
    makeBridge();
    const int entriesBefore = journal("courseEntries").size();
    QVariant answer;
    if (method == "enterRoom")
        answer = m_bridge->enterRoom("C1", "L1", "S1", role, "U1", "Nick", roomId, "u@x");
    else if (method == "createMoke")
        answer = m_bridge->createMoke("C1", "L1", "S1", "U1", "Nick", roomId);
    else if (method == "enterRecord")
        answer = m_bridge->enterRecord("U1", "Nick");
    else
        answer = m_bridge->enterRoomByJson(QStringLiteral(R"({"classCode":"C1","lessonNum":"L1","schoolId":"S1",
            "userRole":"%1","userId":"U1","nickName":"Nick","roomId":"%2","loginName":"u@x",
            "startTime":"2026-12-13 10:00:00","endTime":"2026-12-13 10:50:00","classDuration":3000})")
                                               .arg(role)
                                               .arg(roomId));
    QCOMPARE(answer, QVariant(QString()));
    QCOMPARE(record()->roomId, roomId);
    QCOMPARE(record()->roomIdCopy, roomId);
    QCOMPARE(record()->userId, QString("U1"));
    QCOMPARE(record()->role, role);
    QCOMPARE(record()->mode, mode);
    QCOMPARE(record()->teacherEntry, role == 1);
    QVERIFY(!record()->operationLocked);
    if (method == "enterRoomByJson") {
        // The services' wall clock, as the page gave it.
        QCOMPARE(record()->startTime.toString("yyyy-MM-dd hh:mm:ss"), QString("2026-12-13 10:00:00"));
        QCOMPARE(record()->classDuration, qint64(3000));
    } else {
        QVERIFY(!record()->startTime.isValid());
        QCOMPARE(record()->classDuration, qint64(-1));
    }
    // The settings dialog first; nothing opens before its OK.
    QVERIFY(m_bridge->settingsDialog() && m_bridge->settingsDialog()->isVisible());
    QCOMPARE(m_windows.made, 0);
    QCOMPARE(m_uploads.queue->calls, QStringList({"stop", "stop"}));
    confirmDialog();
    QCOMPARE(m_bridge->busyState(), window == "class" ? 1 : 2);
    QCOMPARE(m_windows.classWindow != nullptr, window == "class");
    QCOMPARE(m_windows.recordRoom != nullptr, window == "room");
    QTRY_VERIFY(!m_bridge->settingsDialog());
    if (reported)
        QTRY_COMPARE_WITH_TIMEOUT(journal("courseEntries").size(), entriesBefore + 1, 10000);
    QTest::qWait(100);
    QCOMPARE(journal("courseEntries").size(), entriesBefore + (reported ? 1 : 0));
    // The uploads stay paused while the window lives.
    QCOMPARE(m_uploads.queue->calls, QStringList({"stop", "stop"}));
}

void TestLessonEntry::courseEntryFieldsByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QJsonObject>("fields");
    QTest::newRow("teacher") << 1 << QJsonObject {{"classCode", "C9"},  {"lessonNum", "L9"}, {"schoolId", "S9"},
                                                  {"courseId", "R900"}, {"sourceType", "1"}, {"teacherEmail", "T9"}};
    QTest::newRow("student") << 2 << QJsonObject {{"classCode", "C9"},    {"lessonNum", "L9"}, {"schoolId", "S9"},
                                                  {"courseId", "R900"},   {"sourceType", "2"}, {"studentCode", "T9"},
                                                  {"studentName", "Nine"}};
}

void TestLessonEntry::courseEntryFieldsByRole()
{
    QFETCH(int, role);
    QFETCH(QJsonObject, fields);
    makeBridge();
    const int before = journal("courseEntries").size();
    m_bridge->enterRoom("C9", "L9", "S9", role, "T9", "Nine", "R900", "");
    QTRY_COMPARE_WITH_TIMEOUT(journal("courseEntries").size(), before + 1, 10000);
    QCOMPARE(journal("courseEntries").last().toObject(), fields);
}

void TestLessonEntry::busyWhileALessonWindowIsOpen()
{
    makeBridge(16000, 900);
    bool seen = false;
    answerMachineWarning(m_shell.get(), false, &seen);
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R300", "");
    confirmDialog();
    QVERIFY(m_windows.classWindow);
    QTRY_VERIFY(!m_bridge->settingsDialog());

    // No machine warning now: the lobby that would show it is hidden.
    QTRY_VERIFY(!m_shell->findChild<PopupWarningWidget *>("machineWarning"));
    answerMachineWarning(m_shell.get(), false, &seen);
    QCOMPARE(m_bridge->enterRoom("C2", "L2", "S2", 2, "S7", "Stu", "R301", ""),
             QVariant(QString("Client is busy, Try it later.")));
    QTest::qWait(20);
    QVERIFY(!seen);
    QCOMPARE(m_bridge->createMoke("C2", "L2", "S2", "S7", "Stu", "R302"),
             QVariant(QString("Client is busy, Try it later.")));
    QCOMPARE(record()->roomId, QString("R300"));
    QCOMPARE(record()->role, 1);
    QVERIFY(!m_bridge->settingsDialog());
    QCOMPARE(m_windows.made, 1);
}

void TestLessonEntry::secondEntryWhileTheDialogIsOpen()
{
    makeBridge();
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R400", "");
    AVSettingWidget *dialog = m_bridge->settingsDialog();
    QVERIFY(dialog);
    dialog->hide();
    m_bridge->enterRoom("C1", "L1", "S1", 2, "S1", "Stu", "R401", "");
    QCOMPARE(m_bridge->settingsDialog(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(record()->roomId, QString("R401"));
    QCOMPARE(record()->role, 2);
}

void TestLessonEntry::settingsDialogClosedResumesTheUploads()
{
    makeBridge();
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R500", "");
    emit m_bridge->settingsDialog()->sigClose();
    QCOMPARE(m_uploads.queue->calls, QStringList({"stop", "stop", "start 1000"}));
    QTRY_VERIFY(!m_bridge->settingsDialog());
    QCOMPARE(m_bridge->busyState(), 0);
    QCOMPARE(m_windows.made, 0);
    QVERIFY(m_shell->isVisible());
}

void TestLessonEntry::lobbyHiddenWhileTheWindowLives_data()
{
    QTest::addColumn<bool>("recording");
    QTest::newRow("class window") << false;
    QTest::newRow("recording room") << true;
}

void TestLessonEntry::lobbyHiddenWhileTheWindowLives()
{
    QFETCH(bool, recording);
    makeBridge();
    if (recording)
        m_bridge->enterRecord("T1", "Tea");
    else
        m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R600", "");
    confirmDialog();
    QPointer<QWidget> window
        = recording ? static_cast<QWidget *>(m_windows.recordRoom) : static_cast<QWidget *>(m_windows.classWindow);
    QVERIFY(window && window->isVisible());
    QVERIFY(!m_shell->isVisible());
    m_uploads.queue->calls.clear();

    if (recording)
        emit m_windows.recordRoom->sigClose();
    else
        emit m_windows.classWindow->sigClose();
    QVERIFY(m_shell->isVisible());
    QCOMPARE(m_bridge->busyState(), 0);
    QTRY_VERIFY(!window);
    // The recording room resumes the uploads itself; a class window does so
    // through its sigUploadRecord.
    QCOMPARE(m_uploads.queue->calls, recording ? QStringList({"start 1000"}) : QStringList());
    // The next entry is served again.
    QCOMPARE(m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R601", ""), QVariant(QString()));
}

void TestLessonEntry::lessonWindowsKeepToTheCorner_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("corner");
    QTest::addColumn<QString>("half"); // of the screen the window fills; empty: maximised where the lobby was
    QTest::newRow("class window, no corner") << false << ""
                                             << "";
    QTest::newRow("class window, top-left") << false << "top-left"
                                            << "left";
    QTest::newRow("class window, bottom-right") << false << "bottom-right"
                                                << "right";
    QTest::newRow("class window, unknown corner") << false << "middle"
                                                  << "";
    QTest::newRow("recording room, no corner") << true << ""
                                               << "";
    QTest::newRow("recording room, top-right") << true << "top-right"
                                               << "right";
    QTest::newRow("recording room, bottom-left") << true << "bottom-left"
                                                 << "left";
}

void TestLessonEntry::lessonWindowsKeepToTheCorner()
{
    QFETCH(bool, recording);
    QFETCH(QString, corner);
    QFETCH(QString, half);
    writeSetting(userSettingsFile(), "Window", "corner", corner);
    makeBridge();
    m_shell->move(37, 21);
    const QPoint lobby = m_shell->pos();
    if (recording)
        m_bridge->enterRecord("T1", "Tea");
    else
        m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R650", "");
    confirmDialog();
    QWidget *window
        = recording ? static_cast<QWidget *>(m_windows.recordRoom) : static_cast<QWidget *>(m_windows.classWindow);
    QVERIFY(window && window->isVisible());
    if (half.isEmpty()) {
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        QCOMPARE(window->normalGeometry().topLeft(), lobby);
        return;
    }
    // The other client's window fills the other half: the two never meet.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect left(screen.topLeft(), QSize(screen.width() / 2, screen.height()));
    const QRect right(left.topRight() + QPoint(1, 0), screen.bottomRight());
    QCOMPARE(window->geometry(), half == "left" ? left : right);
    QVERIFY(!(window->windowState() & Qt::WindowMaximized));
}

void TestLessonEntry::classWindowLeavesItsVideos()
{
    makeBridge();
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R700", "");
    confirmDialog();
    emit m_windows.classWindow->sigUploadRecord(true);
    QCOMPARE(m_uploads.committer->calls, QStringList({"addRoomFiles R700 1 1"}));
    QCOMPARE(m_uploads.queue->calls.last(), QString("start 1000"));
}

void TestLessonEntry::textsThatAreNoEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<qint64>("duration");
    QTest::newRow("not JSON") << "{roomId: R1" << false << qint64(-1);
    QTest::newRow("array") << "[1,2]" << false << qint64(-1);
    QTest::newRow("empty") << "" << false << qint64(-1);
    QTest::newRow("bad times") << R"({"roomId":"R800","userRole":"1","startTime":"13/12/2026","endTime":7,
        "classDuration":"3000"})"
                               << true << qint64(-1);
    QTest::newRow("fractional duration") << R"({"roomId":"R801","classDuration":1.5})" << true << qint64(-1);
    QTest::newRow("huge duration") << R"({"roomId":"R802","classDuration":1e300})" << true << qint64(-1);
    QTest::newRow("numbers for texts") << R"({"roomId":803,"userRole":2,"classDuration":60})" << true << qint64(60);
}

void TestLessonEntry::textsThatAreNoEntry()
{
    QFETCH(QString, text);
    QFETCH(bool, opens);
    QFETCH(qint64, duration);
    makeBridge();
    QCOMPARE(m_bridge->enterRoomByJson(text), QVariant(QString()));
    QCOMPARE(m_bridge->settingsDialog() != nullptr, opens);
    if (!opens) {
        QCOMPARE(record()->roomId, QString());
        return;
    }
    QVERIFY(!record()->startTime.isValid());
    QVERIFY(!record()->endTime.isValid());
    QCOMPARE(record()->classDuration, duration);
}

void TestLessonEntry::classOverKeptUntilTaken_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<QList<HttpReply>>("answers"); // before the service's own, which takes it
    QTest::addColumn<bool>("refused"); // the last answer refuses for good: the end is given up
    QTest::addColumn<bool>("anotherLesson"); // the teacher enters another lesson meanwhile
    const HttpReply later = HttpReply::json(R"({"code": 102, "msg": "服务器暂时无法保存，请稍后再试"})");
    const HttpReply broken = HttpReply::json("{}", 502);
    QTest::newRow("taken at once") << "R910" << QList<HttpReply>() << false << false;
    QTest::newRow("taken after six failures")
        << "R911" << QList<HttpReply> {later, broken, later, broken, later, broken} << false << false;
    // A hung server, then one that resets the connection: each report is
    // given up and asked again.
    QTest::newRow("taken after no answer and a reset")
        << "R915" << QList<HttpReply> {HttpReply::noAnswer(), HttpReply::dropConnection()} << false << false;
    QTest::newRow("taken while in another lesson") << "R912" << QList<HttpReply> {broken, broken} << false << true;
    QTest::newRow("refused for good") << "R913"
                                      << QList<HttpReply> {HttpReply::json(R"({"code": 11104, "msg": "roomId"})")}
                                      << true << false;
    QTest::newRow("refused after failures")
        << "R914" << QList<HttpReply> {later, broken, HttpReply::json(R"({"code": 300, "msg": "not running"})")} << true
        << false;
}

// The teacher ends the class and the window closes at once, as it does; the
// end is reported again on a growing pause until the services take it (or
// refuse it for good), while the lobby says it is on its way.
void TestLessonEntry::classOverKeptUntilTaken()
{
    QFETCH(QString, room);
    QFETCH(QList<HttpReply>, answers);
    QFETCH(bool, refused);
    QFETCH(bool, anotherLesson);
    makeBridge(16000, 8000, QSize(1920, 1080), 100, 400);
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", room, "");
    confirmDialog();
    record()->classStatus = 1;
    m_services->queueReplies(kClassTimePath, answers);
    const ClassOverReport *report = m_bridge->classOverReport();
    QStringList told;
    connect(report, &ClassOverReport::sigPendingChanged, this, [&] {
        auto *text
            = m_bridge->classOverNotice() ? m_bridge->classOverNotice()->findChild<QLabel *>("lbText_2") : nullptr;
        told << (m_bridge->classOverNotice() && text ? text->text() : QString()) + "|" + report->noticeText();
    });
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    emit m_windows.classWindow->sigClassOver();
    emit m_windows.classWindow->sigClose();
    QVERIFY(report->isPending(room));
    QVERIFY(m_bridge->classOverNotice()->isVisible());
    if (anotherLesson) {
        m_bridge->enterRoom("C2", "L2", "S1", 1, "T1", "Tea", "R777", "");
        QCOMPARE(record()->roomId, QString("R777"));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!report->isPending(room), 30000);
    const int reports = answers.size() + (refused ? 0 : 1);
    // Each pause at least as long as the one before, from 100 ms to 400 ms (a
    // coarse timer may end 5% early).
    qint64 pausesMs = 0;
    for (int i = 0, pause = 100; i < reports - 1; ++i, pause = qMin(pause * 2, 400))
        pausesMs += pause;
    QVERIFY2(sinceEnd.elapsed() >= pausesMs * 95 / 100,
             qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports).arg(sinceEnd.elapsed())));
    QStringList expected {kAsking + "|" + kAsking};
    if (!answers.isEmpty() && (!refused || answers.size() > 1))
        expected << kRetrying + "|" + kRetrying;
    expected << (expected.last().section('|', 0, 0) + "|");
    QCOMPARE(told, expected);
    QTRY_VERIFY_WITH_TIMEOUT(!m_bridge->classOverNotice()->isVisible(), 10000);

    // Nothing more is sent once it is taken or refused.
    QTest::qWait(600);
    QCOMPARE(reportsOf(room), refused ? 0 : 1);
    QCOMPARE(classStatusOf(room), refused ? 0 : 2);
    QCOMPARE(m_shell->findChild<QWidget *>("classOverRefused") != nullptr, refused);
}

void TestLessonEntry::otherFailedReportsCauseNone()
{
    makeBridge();
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R901", "");
    confirmDialog();
    record()->classStatus = 1;
    const int before = journal("classTimeReports").size();
    // The class window's own start report failed.
    emit m_proxy->realtyClassTimeResult(false, 1, "R901", false);
    QTest::qWait(300);
    QVERIFY(!m_bridge->classOverReport()->hasPending());
    QCOMPARE(journal("classTimeReports").size(), before);
}

// With the real pauses: refused five times, the pause has grown to its
// longest; the end still goes within 10 s of the services taking ends again.
void TestLessonEntry::classOverGoesSoonOnceTakeable()
{
    makeBridge();
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R920", "");
    confirmDialog();
    record()->classStatus = 1;
    m_services->queueReplies(kClassTimePath, refusals(5));
    QObject answers;
    QElapsedTimer clock;
    clock.start();
    qint64 lastRefusedMs = -1;
    qint64 takenMs = -1;
    connect(m_proxy.get(), &TavroHttpProxy::realtyClassTimeResult, &answers,
            [&](bool succeeded, int type, const QString &roomId) {
                if (type == 2 && roomId == "R920")
                    (succeeded ? takenMs : lastRefusedMs) = clock.elapsed();
            });
    emit m_windows.classWindow->sigClassOver();
    emit m_windows.classWindow->sigClose();
    QTRY_VERIFY_WITH_TIMEOUT(takenMs >= 0, 90000);
    QVERIFY2(takenMs - lastRefusedMs <= 10000,
             qPrintable(QStringLiteral("taken %1 ms after the last refusal").arg(takenMs - lastRefusedMs)));
}

// Ends kept from an earlier run go a few at a time; while the services take
// none, the next waits for the pause; once they take a report of this client
// (the class's start here), every end goes without waiting out the pause.
void TestLessonEntry::endsWaitTheirTurnUntilTheServicesAnswer()
{
    const QStringList rooms {"R930", "R931", "R932", "R933", "R934", "R935"};
    {
        RecordJournal kept(KeptClassEnds::journalPath("T2"));
        for (int i = 0; i < rooms.size(); ++i)
            kept.put(quint64(i + 1), keptEnd("T2", rooms.at(i)));
    }
    makeBridge(16000, 8000, QSize(1920, 1080), 30000, 60000);
    m_services->queueReplies(kClassTimePath, refusals(ClassOverReport::kMostUnderWay));
    QSignalSpy answers(m_proxy.get(), &TavroHttpProxy::realtyClassTimeResult);
    const ClassOverReport *report = m_bridge->classOverReport();
    const auto reportsSent = [&] {
        int tries = 0;
        for (const QString &room : rooms)
            tries += report->tries(room);
        return tries;
    };
    m_bridge->login(teacherLogin("T2"));
    QCOMPARE(report->pendingCount(), rooms.size());
    QCOMPARE(reportsSent(), ClassOverReport::kMostUnderWay);
    QTRY_COMPARE(answers.size(), ClassOverReport::kMostUnderWay);
    QCOMPARE(report->noticeText(), kRetrying);
    QCOMPARE(reportsSent(), ClassOverReport::kMostUnderWay);

    m_proxy->requestRealtyClassTime(1, 1, "R939");
    QTRY_VERIFY_WITH_TIMEOUT(!report->hasPending(), 20000);
    for (const QString &room : rooms)
        QCOMPARE(classStatusOf(room), 2);
}

// A room whose end is on its way is not entered: the person is told, and
// neither the settings dialog nor a class window opens for it until the
// end is taken; other rooms are entered as ever, the notice above their
// dialog.
void TestLessonEntry::entryWhileItsEndIsOnItsWay()
{
    makeBridge(16000, 8000, QSize(1920, 1080), 30000, 60000);
    endClassRefusedOnce("R940");
    QTRY_VERIFY(!m_windows.classWindow);
    QVERIFY(m_shell->isVisible());

    QCOMPARE(m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R940", ""), QVariant(QString()));
    QVERIFY(!m_bridge->settingsDialog());
    QCOMPARE(m_windows.made, 1);
    auto *told = m_shell->findChild<PopupWarningWidget *>("classEndingWarning");
    QVERIFY(told && told->isVisible());
    QVERIFY(says(told, "正在下课"));

    m_bridge->enterRoom("C2", "L2", "S1", 1, "T1", "Tea", "R941", "");
    AVSettingWidget *dialog = m_bridge->settingsDialog();
    QVERIFY(dialog && dialog->isVisible());
    QWidget *notice = m_bridge->classOverNotice();
    QVERIFY(notice->isVisible());
    // In a native window of its own inside the one the dialog is drawn in.
    QVERIFY(!dialog->internalWinId() && notice->nativeParentWidget() != dialog->window()
            && notice->nativeParentWidget()->window() == dialog->window());
    emit dialog->sigClose();
    QTRY_VERIFY(!m_bridge->settingsDialog());

    m_proxy->requestRealtyClassTime(1, 1, "R941");
    QTRY_VERIFY_WITH_TIMEOUT(!m_bridge->classOverReport()->isPending("R940"), 20000);
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", "R940", "");
    confirmDialog();
    QCOMPARE(m_windows.made, 2);
}

void TestLessonEntry::endingWarningFollowsTheEnd_data()
{
    QTest::addColumn<QString>("room");
    // What the services answer once back: first to the class window's own
    // report, then to the end's.
    QTest::addColumn<QList<HttpReply>>("answers");
    QTest::addColumn<bool>("taken");
    QTest::newRow("taken") << "R945" << QList<HttpReply>() << true;
    QTest::newRow("refused for good") << "R946"
                                      << QList<HttpReply> {HttpReply::json(R"({"code": 100, "data": {"status": 1}})"),
                                                           HttpReply::json(R"({"code": 11104, "msg": "roomId"})")}
                                      << false;
}

// The warning that an entered room's end is on its way does not outlive it:
// once the services take the end it says that the class is over, and once
// they refuse it for good it goes.
void TestLessonEntry::endingWarningFollowsTheEnd()
{
    QFETCH(QString, room);
    QFETCH(QList<HttpReply>, answers);
    QFETCH(bool, taken);
    makeBridge(16000, 8000, QSize(1920, 1080), 30000, 60000);
    endClassRefusedOnce(room);
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T1", "Tea", room, "");
    const QPointer<PopupWarningWidget> told = m_shell->findChild<PopupWarningWidget *>("classEndingWarning");
    QVERIFY(told && told->isVisible());
    QVERIFY(says(told, "正在下课"));

    m_services->queueReplies(kClassTimePath, answers);
    m_proxy->requestRealtyClassTime(1, 1, "R949");
    QTRY_VERIFY_WITH_TIMEOUT(!m_bridge->classOverReport()->isPending(room), 20000);
    QCOMPARE(classStatusOf(room), taken ? 2 : 0);
    if (taken) {
        QVERIFY(told && told->isVisible());
        QVERIFY(says(told, "本节课程已结束，无法再进入课堂"));
        QVERIFY(!says(told, "正在下课"));
    } else {
        QTRY_VERIFY(!told);
    }
}

// Closed with its end on its way, the client sends it on at the next login
// of the account that asked, not of another; once taken, nothing is kept.
void TestLessonEntry::classEndKeptAcrossAClose()
{
    makeBridge(16000, 8000, QSize(1920, 1080), 30000, 60000);
    m_bridge->login(teacherLogin("T3"));
    endClassRefusedOnce("R960", "T3");
    m_shell.reset();
    const QString kept = KeptClassEnds::journalPath("T3");
    QVERIFY(QFile::exists(kept));

    makeBridge();
    m_bridge->login(teacherLogin("T4"));
    QVERIFY(!m_bridge->classOverReport()->hasPending());
    m_bridge->login(teacherLogin("T3"));
    QVERIFY(m_bridge->classOverReport()->isPending("R960"));
    QTRY_COMPARE_WITH_TIMEOUT(classStatusOf("R960"), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(kept), 20000);
}

// What a killed client left: its ends are reported at the account's login,
// a later login sends nothing twice, and what is not taken stays kept over
// another close; the file goes once they are taken. A record that cannot be
// read is set aside.
void TestLessonEntry::endsLeftByAKilledClient()
{
    const QString path = KeptClassEnds::journalPath("T6");
    {
        RecordJournal kept(path);
        kept.put(1, keptEnd("T6", "R970"));
        kept.put(2, "not an end");
        kept.put(3, keptEnd("T6", "R971"));
    }
    makeBridge(16000, 8000, QSize(1920, 1080), 30000, 60000);
    m_services->queueReplies(kClassTimePath, refusals(2));
    QSignalSpy answers(m_proxy.get(), &TavroHttpProxy::realtyClassTimeResult);
    m_bridge->login(teacherLogin("T6"));
    m_bridge->login(teacherLogin("T6"));
    QCOMPARE(m_bridge->classOverReport()->pendingCount(), 2);
    QTRY_COMPARE(answers.size(), 2);
    m_shell.reset();
    {
        RecordJournal kept(path);
        QCOMPARE(int(kept.takeKept().size()), 2);
    }
    QFile aside(path + ".aside");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QVERIFY(aside.readAll().contains("not an end"));

    makeBridge();
    m_bridge->login(teacherLogin("T6"));
    QTRY_VERIFY_WITH_TIMEOUT(classStatusOf("R970") == 2 && classStatusOf("R971") == 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 20000);
    QCOMPARE(reportsOf("R970"), 1);
}

// An end an earlier run kept goes at its account's login, sent for that
// account, whichever account the last room entry named.
void TestLessonEntry::keptEndGoesForTheAccountThatAsked()
{
    {
        RecordJournal kept(KeptClassEnds::journalPath("T7"));
        kept.put(1, keptEnd("T7", "R980"));
    }
    makeBridge();
    m_bridge->enterRoom("C1", "L1", "S1", 1, "T9", "Tea", "R981", "");
    emit m_bridge->settingsDialog()->sigClose();
    m_bridge->login(teacherLogin("T7"));
    QTRY_COMPARE_WITH_TIMEOUT(classStatusOf("R980"), 2, 20000);
    QCOMPARE(reportersOf("R980"), QStringList {"T7"});
}

// Refused by the services until its class can no longer run: the end is set
// aside, not reported again, and its room no longer counts as ending.
void TestLessonEntry::endTooOldForItsClassIsSetAside()
{
    qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    TavroHttpProxy proxy;
    ClassOverReport report(&proxy, 50, 100, nullptr, [&] { return nowMs; });
    m_services->queueReplies(kClassTimePath, refusals(2));
    int refused = 0;
    QObject past;
    // Its class over for good between the second refusal and the next report.
    connect(&proxy, &TavroHttpProxy::realtyClassTimeResult, &past, [&](bool succeeded) {
        if (!succeeded && ++refused == 2)
            nowMs += 2 * 3600 * 1000;
    });
    report.request("R982", "T8", 3600);
    QTRY_VERIFY_WITH_TIMEOUT(!report.isPending("R982"), 20000);
    QCOMPARE(refused, 2);
    QTest::qWait(300);
    QCOMPARE(report.tries("R982"), 0);
    QCOMPARE(reportsOf("R982"), 0);
    QCOMPARE(classStatusOf("R982"), 0);
    QFile aside(KeptClassEnds::journalPath("T8") + ".aside");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QVERIFY(aside.readAll().contains("R982"));
}

void TestLessonEntry::endAskedAgainWhileItsClassCanRun_data()
{
    QTest::addColumn<QByteArray>("zone"); // the machine's; the services' times are Asia/Shanghai's
    QTest::addColumn<int>("ranMinutes"); // of the class, planned for 30 minutes and started on time
    // 0: asked again in this run; otherwise the client is closed after the
    // first refusal and the account logs in again this much later.
    QTest::addColumn<int>("nextLoginMinutes");
    QTest::addColumn<bool>("askedAgain");
    QTest::newRow("in its grace period") << QByteArray("Asia/Shanghai") << 50 << 0 << true;
    QTest::newRow("past its grace period") << QByteArray("Asia/Shanghai") << 120 << 0 << false;
    for (const char *zone : {"Asia/Tokyo", "Australia/Sydney", "Europe/Berlin", "America/Los_Angeles"}) {
        QTest::addRow("%s, running", zone) << QByteArray(zone) << 20 << 0 << true;
        QTest::addRow("%s, long over at the next login", zone) << QByteArray(zone) << 20 << 120 << false;
    }
}

// The class's planned times bound it: its clock ends it once its grace
// period is over, and its end, refused, is asked again only while it can
// still run, in whatever zone the machine reads the services' times.
void TestLessonEntry::endAskedAgainWhileItsClassCanRun()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, ranMinutes);
    QFETCH(int, nextLoginMinutes);
    QFETCH(bool, askedAgain);
    static int rows = 0;
    const QString room = QStringLiteral("R99%1").arg(++rows);
    const QString teacher = QStringLiteral("T-zone%1").arg(rows);
    const MachineZone machineZone(zone);
    const QDateTime servicesNow = QDateTime::currentDateTime().toTimeZone(QTimeZone("Asia/Shanghai"));
    const QString started = servicesNow.addSecs(-60 * ranMinutes).toString("yyyy-MM-dd hh:mm:ss");
    makeBridge(16000, 8000, QSize(1920, 1080), 100, nextLoginMinutes > 0 ? 60000 : 400);
    m_bridge->enterRoomByJson(QStringLiteral(R"({"userRole":"1","userId":"%1","roomId":"%2",
        "startTime":"%3","classDuration":1800})")
                                  .arg(teacher, room, started));
    confirmDialog();

    {
        // The class window's clock, told where the class stands in the services' times.
        QStringList events;
        RecordingHost host(&events);
        ClassLifecycle::Collaborators parts;
        parts.session = SessionInfo::instance();
        parts.proxy = m_proxy.get();
        parts.host = &host;
        ClassLifecycle::Timings timings;
        timings.tickIntervalMs = 3600 * 1000;
        timings.classOverWaitMs = 0;
        ClassLifecycle lifecycle(parts, timings);
        connect(&lifecycle, &ClassLifecycle::sigClassOver, m_windows.classWindow, &StandInClassWindow::sigClassOver);
        const QJsonObject status {{"status", 1}, {"duration", 60 * ranMinutes}, {"start", started}, {"end", ""}};
        m_services->queueReplies(
            kClassStatusPath, {HttpReply::json(QJsonDocument(QJsonObject {{"code", 100}, {"data", status}}).toJson())});
        lifecycle.requestClassLiveStatus();
        QTRY_COMPARE_WITH_TIMEOUT(record()->classStatus, 1, 10000);

        m_services->queueReplies(kClassTimePath, refusals(nextLoginMinutes > 0 ? 1 : 2));
        lifecycle.onButtonCloseClicked();
        host.pressOk(); // 确认下课
        QCOMPARE(events.last(), QString("close"));
        emit m_windows.classWindow->sigClose();
    }
    if (nextLoginMinutes > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(m_bridge->classOverReport()->noticeText(), kRetrying, 10000);
        m_shell.reset();
        m_classEndsAheadMs = 60000LL * nextLoginMinutes;
        makeBridge();
        m_bridge->login(teacherLogin(teacher));
    }
    const auto setAside = [&] {
        QFile aside(KeptClassEnds::journalPath(teacher) + ".aside");
        return aside.open(QIODevice::ReadOnly) && aside.readAll().contains(room.toUtf8());
    };
    QTRY_VERIFY_WITH_TIMEOUT(!m_bridge->classOverReport()->isPending(room), 20000);
    if (askedAgain) {
        QCOMPARE(classStatusOf(room), 2);
        QVERIFY(!setAside());
    } else {
        QTRY_VERIFY(setAside());
        QCOMPARE(reportsOf(room), 0);
        QCOMPARE(classStatusOf(room), 0);
    }
}

QTEST_MAIN(TestLessonEntry)
#include "tst_lessonentry.moc"
