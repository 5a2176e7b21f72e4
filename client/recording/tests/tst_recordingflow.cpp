#include "fakerecorderserver.h"
#include "localclientwrapper.h"
#include "log/tavrolog.h"
#include "recordingflow.h"
#include "recordroomview.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "videorecordedmanager.h"
#include "zorviobscontroller.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The room's window, written down call by call; its answers are set by the test.
class RecordingRoomView : public RecordRoomView
{
public:
    QStringList calls;
    bool visible = true;
    bool countingDown = false;
    QString saveAnswer;
    QString page = "none"; // the welcome widget's page
    QString clock;
    bool closed = false;

    bool isRoomVisible() const override { return visible; }
    CaptureTarget captureTarget() const override { return {1, QRect(10, 20, 800, 600), "mic", "spk"}; }
    bool isCountingDown() const override { return countingDown; }
    void showStartPage(bool showContinue) override
    {
        page = "start";
        calls << QString("startPage %1").arg(showContinue);
    }
    void showPausePage(bool show) override
    {
        page = show ? "pause" : "countdown";
        calls << QString("pausePage %1").arg(show);
    }
    void hideWelcome() override
    {
        page = "none";
        calls << "hideWelcome";
    }
    void setRecordButtonsVisible(bool visible) override { calls << QString("recordButtons %1").arg(visible); }
    void setRecordingControls(bool recording) override { calls << QString("recordingControls %1").arg(recording); }
    void adjustToolBarPos(bool first, bool second) override
    {
        calls << QString("toolBar %1 %2").arg(first).arg(second);
    }
    bool isRecoverButtonVisible() const override { return false; }
    void setDrawingEnabled(bool enabled) override { calls << QString("drawing %1").arg(enabled); }
    void refreshButtons() override { calls << "refreshButtons"; }
    bool hasClockText() const override { return !clock.isEmpty(); }
    void showClock(const QString &time, bool) override { clock = time; }
    void showRecordState(bool recording) override { calls << QString("recordState %1").arg(recording); }
    void clearClock() override
    {
        clock.clear();
        calls << "clearClock";
    }
    void showMergeQuestion() override { calls << "mergeQuestion"; }
    QString askSaveFile(const QString &proposed) override
    {
        calls << "askSaveFile " + QFileInfo(proposed).fileName().left(5);
        return saveAnswer;
    }
    void showSaving() override { calls << "saving"; }
    void showResult(bool success) override { calls << QString("result %1").arg(success); }
    void fadeOutResult() override { calls << "fadeOutResult"; }
    void showCloseQuestion() override { calls << "closeQuestion"; }
    void showErrorAndClose(const QString &tips) override { calls << "error " + tips; }
    void showRecorderFailure() override { calls << "recorderFailure"; }
    void openFolder(const QString &path) override { calls << "openFolder " + QDir(path).dirName(); }
    void releaseEngine() override { calls << "releaseEngine"; }
    void closeWindow() override
    {
        closed = true;
        calls << "closeWindow";
    }
};

} // namespace

class TestRecordingFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void states_data();
    void states();
    void withoutALinkTheFirstStartFails();
    void chosenNames_data();
    void chosenNames();
    void clock();
    void recorderFailureNotice();
    void failureNoticeGoesWithItsRoom_data();
    void failureNoticeGoesWithItsRoom();

private:
    std::unique_ptr<RecordingFlow> makeFlow(bool linked);
    std::unique_ptr<RecordingFlow> makeFlowOver(RecordingRoomView *view);
    // Runs the steps; "save NAME" answers the file dialog (empty NAME: cancel).
    void run(const QStringList &steps);
    QString segmentFolder() const { return m_work->path() + "/videorecord/temp/"; }

    QTemporaryDir m_dataHome;
    QTemporaryDir m_tools;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<FakeRecorderServer> m_server;
    LocalClientWrapper m_link;
    SessionInfo m_session;
    RecordingRoomView m_view;
    std::unique_ptr<ZorviOBSController> m_recorder;
    std::unique_ptr<VideoRecordedManager> m_store;
    std::unique_ptr<RecordingFlow> m_flow;
};

void TestRecordingFlow::initTestCase()
{
    QVERIFY(m_dataHome.isValid() && m_tools.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    removeAtExit(m_dataHome.path());
    TavroLog::instance()->start();
    // An ffmpeg that makes its output file and succeeds.
    QVERIFY(writeTestScript(m_tools.filePath("ffmpeg"), "eval last=\\${$#}; : > \"$last\""));
}

void TestRecordingFlow::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_server = std::make_unique<FakeRecorderServer>();
    QVERIFY(m_server->start());
    m_link.reset();
    m_session.setRoomData(new SessionData);
    m_view = RecordingRoomView();
}

void TestRecordingFlow::cleanup()
{
    m_flow.reset();
    m_store.reset();
    m_recorder.reset();
}

std::unique_ptr<RecordingFlow> TestRecordingFlow::makeFlow(bool linked)
{
    m_recorder = std::make_unique<ZorviOBSController>();
    if (linked)
        m_recorder->setLink(&m_link, m_server->serverName());
    m_store = std::make_unique<VideoRecordedManager>(segmentFolder(), m_tools.filePath("ffmpeg"));
    return makeFlowOver(&m_view);
}

void TestRecordingFlow::run(const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step == "start") // the countdown of the start button ends
            m_flow->onStartRecord(true);
        else if (step == "segment") // the recorder wrote a segment
            QVERIFY(QFile(segmentFolder() + "a.mp4").open(QIODevice::WriteOnly));
        else if (step == "pause")
            m_flow->onContinueRecord(!m_flow->isRecording());
        else if (step == "continue") // the countdown of the play button ends
            m_flow->onContinueRecordFromWelcomeWidget();
        else if (step == "stop")
            m_flow->onStopRecord();
        else if (step.startsWith("save")) {
            const QString name = step.mid(5);
            m_view.saveAnswer = name.isEmpty() ? QString() : m_work->filePath(name);
            m_flow->onSaveConfirmed();
        } else if (step == "mergeQuestionClosed")
            m_flow->onMergeQuestionClosed();
        else if (step == "merged") // wait for the merge's result
            QTRY_VERIFY(m_view.calls.filter("result").size() > 0);
        else if (step == "resultButton")
            m_flow->onResultClicked(true);
        else if (step == "resultLink")
            m_flow->onResultClicked(false);
        else if (step == "close")
            m_flow->onButtonCloseClicked();
        else if (step == "systemClose")
            m_flow->onSpontaneousClose();
        else if (step == "dontSave")
            m_flow->classOver();
        else if (step == "closeQuestionClosed")
            m_flow->onCloseQuestionClosed();
        else if (step == "countdown")
            m_view.countingDown = true;
        else
            QFAIL(qPrintable("unknown step " + step));
    }
}

void TestRecordingFlow::states_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("state"); // recording, paused, closed, ... as the flags and page say
    QTest::addColumn<bool>("closeRequested");
    QTest::addColumn<QStringList>("recorder"); // the commands the recorder received
    QTest::addColumn<QStringList>("lastCalls"); // the view's last calls

    const QString config = "config";
    const QStringList started {config, "start"};
    const QStringList paused {config, "start", "stop"};

    QTest::newRow("opening") << QStringList() << "opening" << false << QStringList()
                             << QStringList {"recordButtons 0", "startPage 0"};
    QTest::newRow("recording") << QStringList {"start"} << "recording" << false << started
                               << QStringList {"refreshButtons"};
    QTest::newRow("paused") << QStringList {"start", "pause"} << "paused" << false << paused
                            << QStringList {"pausePage 1"};
    QTest::newRow("continued") << QStringList {"start", "pause", "continue"} << "recording" << false
                               << QStringList {config, "start", "stop", "start"} << QStringList {"refreshButtons"};
    QTest::newRow("stop asks to merge") << QStringList {"start", "stop"} << "saving" << false << paused
                                        << QStringList {"recordButtons 0", "toolBar 1 1", "mergeQuestion"};
    QTest::newRow("merge question closed") << QStringList {"start", "stop", "mergeQuestionClosed"} << "paused" << false
                                           << paused << QStringList {"recordButtons 1", "toolBar 0 1", "pausePage 1"};
    QTest::newRow("file dialog cancelled") << QStringList {"start", "stop", "save "} << "paused" << false << paused
                                           << QStringList {"recordButtons 1", "toolBar 0 1", "pausePage 1"};
    QTest::newRow("saved, back to the opening")
        << QStringList {"start", "segment", "stop", "save lesson", "merged", "resultButton"} << "opening" << false
        << paused << QStringList {"fadeOutResult", "startPage 0", "refreshButtons", "toolBar 1 1"};
    QTest::newRow("saved, nothing left to ask at close")
        << QStringList {"start", "segment", "stop", "save lesson", "merged", "resultButton", "close"} << "closed"
        << false << QStringList {config, "start", "stop", "stop"} << QStringList {"releaseEngine", "closeWindow"};
    QTest::newRow("no segments: the link ends the room")
        << QStringList {"start", "stop", "save lesson", "merged", "resultLink"} << "closed" << false
        << QStringList {config, "start", "stop", "stop"}
        << QStringList {"result 0",      "recordingControls 0", "drawing 0",      "refreshButtons",
                        "releaseEngine", "closeWindow",         "openFolder temp"};
    QTest::newRow("nothing recorded closes at once")
        << QStringList {"close"} << "closed" << false << QStringList {"stop"}
        << QStringList {"releaseEngine", "closeWindow"};
    QTest::newRow("a close while recording asks") << QStringList {"start", "close"} << "close question" << true
                                                  << paused << QStringList {"pausePage 1", "closeQuestion"};
    QTest::newRow("a close from the system asks too") << QStringList {"start", "systemClose"} << "close question"
                                                      << true << paused << QStringList {"pausePage 1", "closeQuestion"};
    QTest::newRow("close question closed") << QStringList {"start", "close", "closeQuestionClosed"} << "paused" << false
                                           << paused << QStringList {"pausePage 1", "closeQuestion"};
    QTest::newRow("don't save") << QStringList {"start", "close", "dontSave"} << "closed" << true
                                << QStringList {config, "start", "stop", "stop"}
                                << QStringList {"releaseEngine", "closeWindow"};
    QTest::newRow("save at close, then the success button ends the room")
        << QStringList {"start", "segment", "close", "stop", "save lesson", "merged", "resultButton"} << "closed"
        << true << QStringList {config, "start", "stop", "stop", "stop"}
        << QStringList {"releaseEngine", "closeWindow"};
    QTest::newRow("a cancelled file dialog keeps the pending close")
        << QStringList {"start", "close", "stop", "save "} << "paused" << true
        << QStringList {config, "start", "stop", "stop"} << QStringList {"pausePage 1"};
    QTest::newRow("closing the merge question drops it")
        << QStringList {"start", "close", "stop", "mergeQuestionClosed"} << "paused" << false
        << QStringList {config, "start", "stop", "stop"} << QStringList {"pausePage 1"};
    QTest::newRow("stop and close wait for the countdown")
        << QStringList {"start", "pause", "countdown", "stop", "close"} << "paused" << false << paused
        << QStringList {"pausePage 1"};
}

// The recorder is the fake recorder behind a linked controller.
void TestRecordingFlow::states()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, state);
    QFETCH(bool, closeRequested);
    QFETCH(QStringList, recorder);
    QFETCH(QStringList, lastCalls);

    m_flow = makeFlow(true);
    run(steps);

    QString got;
    if (m_view.closed)
        got = "closed";
    else if (m_flow->isRecording())
        got = "recording";
    else if (m_flow->closeRequested() && m_view.calls.endsWith("closeQuestion"))
        got = "close question";
    else if (m_view.calls.endsWith("mergeQuestion"))
        got = "saving";
    else if (m_flow->hasRecorded() && m_view.page == "pause")
        got = "paused";
    else if (!m_flow->hasRecorded() && m_view.page == "start")
        got = "opening";
    QCOMPARE(got, state);
    QCOMPARE(m_flow->isClockRunning(), state == "recording");
    QCOMPARE(m_flow->closeRequested(), closeRequested);
    QCOMPARE(m_session.data()->operationLocked, state != "recording" && state != "opening");
    QCOMPARE(m_view.calls.mid(m_view.calls.size() - lastCalls.size()), lastCalls);
    // Each command by its name.
    QTRY_COMPARE(m_server->commands().replaceInStrings(QRegularExpression("^\\{\"command\":\"(\\w+)\".*"), "\\1"),
                 recorder);
}

void TestRecordingFlow::withoutALinkTheFirstStartFails()
{
    m_flow = makeFlow(false);
    m_flow->onStartRecord(true);
    QCOMPARE(m_view.calls.last(), QString("error 开启录制失败，请退出教室，重新进入试试。"));
    QVERIFY(!m_flow->isRecording());
    m_flow->onErrorConfirmed();
    QCOMPARE(m_view.calls.mid(m_view.calls.size() - 2), QStringList({"releaseEngine", "closeWindow"}));
}

void TestRecordingFlow::chosenNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no suffix") << "lesson"
                               << "lesson.mp4";
    QTest::newRow("upper case") << "lesson.MP4"
                                << "lesson.MP4";
    QTest::newRow("another suffix") << "lesson.avi"
                                    << "lesson.avi.mp4";
}

void TestRecordingFlow::chosenNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    m_flow = makeFlow(true);
    run({"start", "segment", "stop", "save " + chosen, "merged"});
    QCOMPARE(m_view.calls.last(), QString("result 1"));
    QCOMPARE(QDir(m_work->path()).entryList({"lesson*"}, QDir::Files), QStringList {saved});
}

void TestRecordingFlow::clock()
{
    // An earlier room left a segment and its time.
    QVERIFY(QDir().mkpath(segmentFolder()));
    QVERIFY(QFile(segmentFolder() + "old.mp4").open(QIODevice::WriteOnly));
    {
        VideoRecordedManager(segmentFolder()).writeRecordTime(125);
    }
    m_flow = makeFlow(true);
    QCOMPARE(m_flow->recordedSeconds(), 125);
    m_flow->onStartRecord(true);
    QCOMPARE(m_flow->recordedSeconds(), 0);
    QVERIFY(!QFile::exists(segmentFolder() + "old.mp4"));
    m_flow->onClockTick();
    QCOMPARE(m_view.clock, QString("00:00:01"));
    run({"pause"});
    QVERIFY(!m_flow->isClockRunning());
    QCOMPARE(m_view.calls.filter("recordState"), QStringList {"recordState 0"});
    run({"continue"});
    for (int i = 1; i < 3600; ++i)
        m_flow->onClockTick();
    QCOMPARE(m_view.clock, QString("01:00:00"));
    m_flow->classOver();
    QCOMPARE(VideoRecordedManager(segmentFolder()).readRecordTime(), 3600);
}

// One notice for the whole process, never in a hidden room.
void TestRecordingFlow::recorderFailureNotice()
{
    m_flow = makeFlow(true);
    RecordingRoomView otherView;
    std::unique_ptr<RecordingFlow> otherFlow = makeFlowOver(&otherView);
    RecordingFlow &other = *otherFlow;
    const auto notices = [](const RecordingRoomView &view) {
        return view.calls.filter("recorderFailure").size();
    };

    m_view.visible = false;
    m_recorder->setZorviOBSError(4);
    QCOMPARE(notices(m_view), 0);
    QCOMPARE(notices(otherView), 1);
    m_view.visible = true;
    m_recorder->setZorviOBSError(3); // while the other room's notice is up
    QCOMPARE(notices(m_view), 0);
    QCOMPARE(notices(otherView), 1);
    other.onRecorderFailureConfirmed();
    QVERIFY(otherView.closed);

    otherView.visible = false; // the other room is gone
    m_recorder->setZorviOBSError(4);
    QCOMPARE(notices(m_view), 1);
    m_recorder->setZorviOBSError(3);
    QCOMPARE(notices(m_view), 1);
    QVERIFY(!m_view.closed);
    m_flow->onRecorderFailureConfirmed();
    QCOMPARE(m_view.calls.mid(m_view.calls.size() - 2), QStringList({"releaseEngine", "closeWindow"}));
}

std::unique_ptr<RecordingFlow> TestRecordingFlow::makeFlowOver(RecordingRoomView *view)
{
    RecordingFlow::Parts parts;
    parts.view = view;
    parts.recorder = m_recorder.get();
    parts.store = m_store.get();
    parts.session = &m_session;
    return std::make_unique<RecordingFlow>(parts);
}

void TestRecordingFlow::failureNoticeGoesWithItsRoom_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("class over") << "classOver";
    QTest::newRow("error popup confirmed") << "errorConfirmed";
    QTest::newRow("room deleted") << "deleted";
}

// A room that ends another way than by confirming its notice leaves no notice
// open for the rooms after it.
void TestRecordingFlow::failureNoticeGoesWithItsRoom()
{
    QFETCH(QString, end);
    m_flow = makeFlow(true);
    RecordingRoomView firstView;
    std::unique_ptr<RecordingFlow> first = makeFlowOver(&firstView);
    m_view.visible = false;
    m_recorder->setZorviOBSError(4);
    QCOMPARE(firstView.calls.filter("recorderFailure").size(), 1);

    if (end == "classOver")
        first->classOver();
    else if (end == "errorConfirmed")
        first->onErrorConfirmed();
    else
        first.reset();
    firstView.visible = false;
    m_view.visible = true;
    m_recorder->setZorviOBSError(3);
    QCOMPARE(m_view.calls.filter("recorderFailure").size(), 1);
}

QTEST_MAIN(TestRecordingFlow)
#include "tst_recordingflow.moc"
