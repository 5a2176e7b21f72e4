// The lobby window on the fake view, against the local lesson services: its
// loads and the retry page, its sizes for login and course list, closing,
// messages from a later launch, the upload indicator and reminders, the
// recorder's failure and the playback lists.
#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "boardchangequeues.h"
#include "boardsavenote.h"
#include "fakertcengine.h"
#include "fakesysprobe.h"
#include "fakeuploads.h"
#include "fakevideoengine.h"
#include "fakewebview.h"
#include "http/tavrohttp.h"
#include "lessonrecorder.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "olmoremaindwidget.h"
#include "olmowebengineheaderwidget.h"
#include "olmowebenginewidget.h"
#include "popupwarningwidget.h"
#include "scriptedstore.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "system/tavrogetsysinfo.h"
#include "webengineretrywidget.h"
#include "webpackageupdate.h"
#include "widgets/olmoremaindtips.h"
#include "widgets/popupinforwidget.h"
#include "widgettestbench.h"

#include <QHash>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>

Q_DECLARE_METATYPE(HttpReply)

namespace {
enum Look { Hidden, Animated, Failure };

class FakeRecorder : public LessonRecorder
{
public:
    void config(const QString &, const QString &, int, int, int, int, int, int, int, int, const QString &,
                const QString &) override
    { }
    bool startRecord() override { return false; }
    void stopRecord() override { }
};

const char kTeacherLogin[] = R"({"teacherEmail":"teacher01@orbi.example","teacherName":"Tess"})";
const QString kTeacherId = "teacher01@orbi.example";

bool hasText(const QWidget *popup, const QString &text)
{
    for (const QLabel *label : popup->findChildren<QLabel *>()) {
        if (label->text() == text)
            return true;
    }
    return false;
}

bool hasTextPart(const QWidget *popup, const QString &part)
{
    for (const QLabel *label : popup->findChildren<QLabel *>()) {
        if (label->text().contains(part))
            return true;
    }
    return false;
}

// Where the account's class ends and board changes are kept for the next
// start: refused, as a folder that is not the user's alone is.
bool refuseWaitingFolder()
{
    const QString folder = userWaitingDir(kTeacherId);
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
}

// Counts the paints of the widgets in each native window.
class PaintsByWindow : public QObject
{
public:
    int in(const QWidget *window) const { return m_counts.value(window); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto *widget = static_cast<QWidget *>(watched);
            ++m_counts[widget->internalWinId() ? widget : widget->nativeParentWidget()];
        }
        return false;
    }

private:
    QHash<const QWidget *, int> m_counts;
};
} // namespace

class TestOlmoWebEngineWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startPage_data();
    void startPage();
    void failedFirstLoadShowsTheRetryPage();
    void retryPageStaysUntilItsLink();
    void sizesForLoginAndCourseList();
    void close_data();
    void close();
    void closeByTheProgramAsksNothing();
    void logoutAsksWhileSomethingWaits_data();
    void logoutAsksWhileSomethingWaits();
    void boardChangesOfAClosedClassAreTold_data();
    void boardChangesOfAClosedClassAreTold();
    void loginSendsOnKeptBoardChanges();
    void noticesRestAboveTheLobbysDialogs();
    void noticesTurnOutsideTheLobbysWindow();
    void noticesKeepClearOfTheLobbysButtons_data();
    void noticesKeepClearOfTheLobbysButtons();
    void boardNoticeLoggedWhenItsTextChanges();
    void showMax_data();
    void showMax();
    void indicatorFollowsProgress_data();
    void indicatorFollowsProgress();
    void indicatorFollowsTheQueue();
    void remindersAndUploadAgain();
    void registrationRetryPopup();
    void recorderFailurePopup();
    void playbackList_data();
    void playbackList();
    void fullScreen();
    void closingReleasesTheEngineController();

private:
    void makeWindow();
    // Waits for the window's first load and gives it this result.
    bool firstLoad(bool ok);
    Look look() const;
    // A recorded video in the video folder that the queue has not finished.
    bool holdUnfinishedUpload(const QString &name);
    QList<PopupWarningWidget *> popups(const QString &name) const;
    // An end of class the signed-in teacher asked for, refused once by the
    // services and waiting for a long pause.
    void endClassRefusedOnce();
    // Both notices shown, as an end of class and board changes of a closed
    // class wait.
    QList<QWidget *> showBothNotices();
    // Why the notices are not all on the lobby, clear of every button it
    // shows; empty when they are.
    QString whyNoticesAreInTheWay(const QList<QWidget *> &notices) const;
    // Board changes of an open class window on their way to a store that
    // holds its answers.
    BoardChangeQueue *holdBoardChanges(int count);
    // Answers every held change so, and those sent later at once.
    void answerHeldChanges(const WritingStore::WriteAnswer &answer);
    // The board queues, keeping what waits in the account's waiting folder
    // or in memory only.
    void makeBoardChanges(bool onDisk);

    WidgetTestBench m_bench;
    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<SessionInfo> m_session;
    FakeUploads m_uploads;
    FakeRecorder m_recorder;
    int m_quits = 0;
    ScriptedStore m_store;
    std::unique_ptr<BoardChangeQueues> m_boardChanges; // outlives the window
    QObject m_board;
    // A machine that passes the lesson entry's check, and its devices.
    tavroGetSysInfo m_machine {std::make_unique<FakeSysProbe>()};
    FakeVideoEngine m_engine;
    AgoraDeviceManager m_devices;
    std::unique_ptr<OlmoWebEngineWidget> m_window;
    FakeWebView *m_view = nullptr;
    std::unique_ptr<QSignalSpy> m_loaded;
};

void TestOlmoWebEngineWidget::initTestCase()
{
    // Into the bench's folder, which is swept only at exit, after the last flush.
    TavroLog::instance()->start();
    QString error;
    m_services = startForClient(m_bench.filePath(QStringLiteral("services")), &error);
    QVERIFY2(m_services, qPrintable(error));
    // What the lobby logs is read back (into the bench's folder).
    TavroLog::instance()->start();
}

void TestOlmoWebEngineWidget::init()
{
    QDir(appDataDir() + "/config/student").removeRecursively();
    QDir(appDir() + "/config/dist").removeRecursively();
    QDir(videoDir()).removeRecursively();
    m_session = std::make_unique<SessionInfo>();
    m_quits = 0;
    m_store.held.clear();
    m_store.hold = true;
    m_store.refuseCode = 0;
    makeBoardChanges(true);
}

void TestOlmoWebEngineWidget::makeBoardChanges(bool onDisk)
{
    m_boardChanges.reset();
    m_boardChanges = std::make_unique<BoardChangeQueues>(&m_store, fastQueueLimits(),
                                                         onDisk ? &userWaitingDir : BoardChangeQueues::WaitingDir());
}

void TestOlmoWebEngineWidget::makeWindow()
{
    OlmoWebEngineWidget::Collaborators collaborators;
    collaborators.createView = [this](QWidget *parent) {
        return m_view = new FakeWebView(parent);
    };
    collaborators.bridge.uploads = &m_uploads;
    collaborators.bridge.session = m_session.get();
    collaborators.bridge.boardChanges = m_boardChanges.get();
    collaborators.bridge.sysInfo = &m_machine;
    collaborators.bridge.screenSize = QSize(1920, 1080);
    collaborators.bridge.engine = &m_engine;
    collaborators.bridge.devices = &m_devices;
    collaborators.bridge.classOverFirstPauseMs = 60000;
    collaborators.recorder = &m_recorder;
    collaborators.updateEnvironment.quit = [] {
    };
    collaborators.updateEnvironment.openUrl = [](const QUrl &) {
        return true;
    };
    collaborators.loadFinishedDelayMs = 10;
    collaborators.quit = [this] {
        ++m_quits;
    };
    m_window = std::make_unique<OlmoWebEngineWidget>("Orbi", nullptr, std::move(collaborators));
    m_loaded = std::make_unique<QSignalSpy>(m_window.get(), &OlmoWebEngineWidget::sigLoadFinished);
}

void TestOlmoWebEngineWidget::cleanup()
{
    m_loaded.reset();
    m_window.reset();
    m_boardChanges.reset();
    m_session.reset();
    // An end still on its way was kept for the account's next login.
    QDir(userWaitingDir(kTeacherId)).removeRecursively();
}

void TestOlmoWebEngineWidget::endClassRefusedOnce()
{
    SessionData *record = m_session->data();
    QVERIFY(record && record->isTeacher());
    record->roomId = "R1002";
    record->classStatus = 1;
    m_services->queueReplies("/durazud/service_admin_platform/realityClassTimeNew", {HttpReply::json("{}", 502)});
    QVERIFY(QMetaObject::invokeMethod(m_window->bridge(), "requestClassOver"));
    QTRY_VERIFY(m_window->bridge()->classOverReport()->tries("R1002") == 1
                && m_window->bridge()->classOverReport()->noticeText().contains("重试"));
}

QList<QWidget *> TestOlmoWebEngineWidget::showBothNotices()
{
    if (!firstLoad(true))
        return {};
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    endClassRefusedOnce();
    m_boardChanges->letGo(holdBoardChanges(2), &m_board);
    const QList<QWidget *> notices {m_window->bridge()->classOverNotice(), m_window->bridge()->boardChangesNotice()};
    for (QWidget *notice : notices) {
        if (!notice || !notice->isVisible())
            return {};
    }
    return notices;
}

BoardChangeQueue *TestOlmoWebEngineWidget::holdBoardChanges(int count)
{
    BoardChangeQueue *queue = m_boardChanges->use(kTeacherId, "R1002", 0, &m_board);
    for (int i = 0; i < count; ++i)
        queue->add("R1002", "0", "MAINPANEL", "0", QStringLiteral("s%1").arg(i), "{}");
    return queue;
}

void TestOlmoWebEngineWidget::answerHeldChanges(const WritingStore::WriteAnswer &answer)
{
    m_store.hold = false;
    while (!m_store.held.empty()) {
        auto [apply, done] = std::move(m_store.held.front());
        m_store.held.pop_front();
        if (answer.isSuccess)
            apply();
        done(answer);
    }
}

bool TestOlmoWebEngineWidget::firstLoad(bool ok)
{
    makeWindow();
    // The first load follows the web package check.
    if (!QTest::qWaitFor([this] { return m_view->loads().size() == 1; }, 20000))
        return false;
    m_view->finishLoad(ok);
    return m_loaded->wait(5000) && m_loaded->size() == 1;
}

bool TestOlmoWebEngineWidget::holdUnfinishedUpload(const QString &name)
{
    QFile file(videoDir() + name);
    if (!QDir().mkpath(videoDir()) || !file.open(QIODevice::WriteOnly))
        return false;
    m_uploads.queue->unfinished.insert(name);
    return true;
}

Look TestOlmoWebEngineWidget::look() const
{
    const QLabel *label = m_window->header()->findChild<QLabel *>(QStringLiteral("lblCommit"));
    if (!label->isVisibleTo(m_window.get()))
        return Hidden;
    return label->movie() && label->movie()->state() == QMovie::Running ? Animated : Failure;
}

QList<PopupWarningWidget *> TestOlmoWebEngineWidget::popups(const QString &name) const
{
    return m_window->findChildren<PopupWarningWidget *>(name);
}

void TestOlmoWebEngineWidget::startPage_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("no package anywhere: the installed path") << false;
    QTest::newRow("installed package: the user's copy made from it") << true;
}

void TestOlmoWebEngineWidget::startPage()
{
    QFETCH(bool, installed);
    const QString installedPage = WebPackageUpdate::installedPackageDir() + "/index.html";
    const QString userPage = WebPackageUpdate::userPackageDir() + "/index.html";
    if (installed) {
        QVERIFY(QDir().mkpath(WebPackageUpdate::installedPackageDir()));
        QFile page(installedPage);
        QVERIFY(page.open(QIODevice::WriteOnly) && page.write("<html></html>") > 0);
    }
    QVERIFY(firstLoad(true));
    const QString expected = QUrl::fromLocalFile(installed ? userPage : installedPage).toString();
    QCOMPARE(m_view->loads(), QStringList {expected});
    QVERIFY(expected.startsWith("file:///"));

    // The bridge is published as "tavro" to the two package folders only.
    QCOMPARE(m_view->bridgeName(), QStringLiteral("tavro"));
    QCOMPARE(m_view->bridge(), m_window->bridge());
    QVERIFY(m_view->bridgeReaches(QUrl::fromLocalFile(userPage)));
    QVERIFY(m_view->bridgeReaches(QUrl::fromLocalFile(installedPage)));
    QVERIFY(!m_view->bridgeReaches(QUrl::fromLocalFile(m_bench.filePath("downloads/index.html"))));
    QVERIFY(!m_view->bridgeReaches(QUrl("https://pages.example.org/index.html")));
}

void TestOlmoWebEngineWidget::failedFirstLoadShowsTheRetryPage()
{
    QVERIFY(firstLoad(false));
    // The splash still hears it, but the window stays hidden under its retry page.
    QCOMPARE(m_loaded->first().first().value<OlmoWebEngineWidget *>(), m_window.get());
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_window->retryPage());
    QVERIFY(m_window->retryPage()->isVisibleTo(m_window.get()));

    // A later launch brings the window back, the retry page over the page.
    m_window->slotMsgRe("showMax");
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->retryPage()->isVisible());
    QCOMPARE(m_window->retryPage()->size(), m_window->size());
}

void TestOlmoWebEngineWidget::retryPageStaysUntilItsLink()
{
    QVERIFY(firstLoad(false));
    WebEngineRetryWidget *retry = m_window->retryPage();
    // The link hides the page and loads again; another failure shows the same page.
    retry->slotRetry("retry");
    QVERIFY(!retry->isVisibleTo(m_window.get()));
    QCOMPARE(m_view->loads().size(), 2);
    m_view->finishLoad(false);
    QVERIFY(m_loaded->wait(5000));
    QCOMPARE(m_window->retryPage(), retry);
    QVERIFY(retry->isVisibleTo(m_window.get()));

    // A good load started another way leaves it over the page.
    m_window->reload();
    QCOMPARE(m_view->loads().size(), 3);
    m_view->finishLoad(true);
    QVERIFY(m_loaded->wait(5000));
    QVERIFY(m_window->isVisible());
    QVERIFY(retry->isVisible());
    retry->slotRetry("retry");
    QVERIFY(!retry->isVisible());
    QCOMPARE(m_view->loads().size(), 4);
}

void TestOlmoWebEngineWidget::sizesForLoginAndCourseList()
{
    QVERIFY(firstLoad(true));
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(m_window->size(), QSize(682, 382));
    QVERIFY(m_window->header()->isVisible());
    QCOMPARE(m_window->header()->geometry(), QRect(0, 0, 682, 30));
    QVERIFY(m_window->updatePage());
    QVERIFY(!m_window->updatePage()->isVisible());

    // A failed upload while nobody is signed in shows at the next login.
    emit m_uploads.queue->sigRetry();
    QCOMPARE(look(), Hidden);
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    QCOMPARE(m_window->size(), QSize(1140, 700));
    QCOMPARE(m_window->header()->geometry(), QRect(0, 0, 1140, 30));
    QCOMPARE(look(), Failure);

    // Logout loads the start page again; its result shows the login size.
    m_window->bridge()->logout();
    QCOMPARE(look(), Hidden);
    QCOMPARE(m_view->loads().size(), 2);
    m_view->finishLoad(true);
    QVERIFY(m_loaded->wait(5000));
    QCOMPARE(m_window->size(), QSize(682, 382));

    // Navigation inside the pages no longer reaches the window.
    m_view->finishLoad(true);
    QTest::qWait(50);
    QCOMPARE(m_loaded->size(), 2);
}

void TestOlmoWebEngineWidget::close_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("classEnd"); // waiting to reach the services
    QTest::addColumn<int>("boardChanges"); // waiting to reach the services
    QTest::addColumn<bool>("fromWindowSystem");
    QTest::addColumn<QString>("keptIn"); // "the folder", "a refused folder", "the folder, board in memory"
    QTest::addColumn<QStringList>("says"); // in the question; none: no question
    QTest::addColumn<QString>("saysNot");
    const QString uploads = "您有正在上传的课程回放未完成，退出可能导致文件丢失";
    const QString nextStart = "将在您下次使用该账号登录时继续发送";
    const QString folder = "the folder";
    QTest::newRow("uploading, signed in")
        << true << true << false << 0 << false << folder << QStringList {uploads} << nextStart;
    QTest::newRow("uploading, signed in, from the task bar")
        << true << true << false << 0 << true << folder << QStringList {uploads} << nextStart;
    QTest::newRow("uploading, signed out")
        << true << false << false << 0 << false << folder << QStringList() << QString();
    QTest::newRow("not uploading, signed in")
        << false << true << false << 0 << false << folder << QStringList() << QString();
    QTest::newRow("not uploading, from the task bar")
        << false << true << false << 0 << true << folder << QStringList() << QString();
    QTest::newRow("class end waiting") << false << true << true << 0 << false << folder
                                       << QStringList {"您有下课请求尚未送达服务器", nextStart} << "丢失";
    QTest::newRow("class end waiting, from the task bar")
        << false << true << true << 0 << true << folder << QStringList {"下课请求", nextStart} << "丢失";
    QTest::newRow("board changes waiting, signed out")
        << false << false << false << 3 << false << folder << QStringList {"您有3条板书尚未送达服务器", nextStart}
        << "丢失";
    QTest::newRow("uploading, class end and board changes waiting")
        << true << true << true << 2 << false << folder
        << QStringList {uploads, "您有下课请求和2条板书尚未送达服务器", nextStart} << "未能保存";
    // Nothing on disk, nothing promised.
    QTest::newRow("class end waiting, its folder refused")
        << false << true << true << 0 << false << "a refused folder"
        << QStringList {"您有下课请求尚未送达服务器，它们未能保存到本机，退出后将会丢失"} << nextStart;
    QTest::newRow("board changes waiting, their folder refused")
        << false << false << false << 3 << false << "a refused folder"
        << QStringList {"您有3条板书尚未送达服务器，它们未能保存到本机，退出后将会丢失"} << nextStart;
    // The longest question.
    QTest::newRow("uploading, class end kept, board changes in memory only")
        << true << true << true << 12 << false << "the folder, board in memory"
        << QStringList {uploads,
                        "您有下课请求和12条板书尚未送达服务器，其中12条板书未能保存到本机，退出后将会丢失，其余"
                            + nextStart}
        << QString();
}

void TestOlmoWebEngineWidget::close()
{
    QFETCH(bool, uploading);
    QFETCH(bool, loggedIn);
    QFETCH(bool, classEnd);
    QFETCH(int, boardChanges);
    QFETCH(bool, fromWindowSystem);
    QFETCH(QString, keptIn);
    QFETCH(QStringList, says);
    QFETCH(QString, saysNot);
    const bool asks = !says.isEmpty();
    if (keptIn == "a refused folder")
        QVERIFY(refuseWaitingFolder());
    makeBoardChanges(keptIn != "the folder, board in memory");
    QVERIFY(firstLoad(true));
    if (loggedIn)
        m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    if (uploading) {
        QVERIFY(holdUnfinishedUpload("R1001@1.flv"));
    }
    if (classEnd)
        endClassRefusedOnce();
    holdBoardChanges(boardChanges);

    if (fromWindowSystem) {
        // As a task bar closes it: through the window system.
        QVERIFY(m_window->windowHandle());
        QVERIFY(!m_window->windowHandle()->close());
    } else {
        m_window->on_btnClose_clicked();
    }
    QTRY_COMPARE(popups("quitWarning").size() + m_quits, 1);
    QCOMPARE(popups("quitWarning").size(), asks ? 1 : 0);
    QCOMPARE(m_quits, asks ? 0 : 1);
    QCOMPARE(m_window->isVisible(), asks);
    if (!asks)
        return;
    PopupWarningWidget *question = popups("quitWarning").first();
    for (const QString &text : says)
        QVERIFY2(hasTextPart(question, text), qPrintable(text));
    if (!saysNot.isEmpty())
        QVERIFY2(!hasTextPart(question, saysNot), qPrintable(saysNot));
    const QString cut = whyTextIsCut(*question);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    // "我再想想" changes nothing; "确定退出" closes.
    question->findChild<QPushButton *>("btnCancel")->click();
    QCOMPARE(m_quits, 0);
    QVERIFY(m_window->isVisible());
    m_window->on_btnClose_clicked();
    popups("quitWarning").last()->findChild<QPushButton *>("btnOK")->click();
    QCOMPARE(m_quits, 1);
    QVERIFY(!m_window->isVisible());
    if (!classEnd)
        return;
    // The log says what became of the end.
    const QStringList logged = loggedLines([this] { m_window.reset(); });
    const QString fate = keptIn == "a refused folder" ? "could not be kept on disk and is lost"
                                                      : "kept for the next login of " + kTeacherId;
    QVERIFY2(logged.filter("the end of the class of room R1002").filter(fate).size() == 1,
             qPrintable(logged.join('\n')));
}

// A termination request closes the windows as the program: no question,
// even with an end and board changes waiting.
void TestOlmoWebEngineWidget::closeByTheProgramAsksNothing()
{
    QVERIFY(firstLoad(true));
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    endClassRefusedOnce();
    holdBoardChanges(2);
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    QVERIFY(popups("quitWarning").isEmpty());
}

void TestOlmoWebEngineWidget::logoutAsksWhileSomethingWaits_data()
{
    QTest::addColumn<bool>("classEnd");
    QTest::addColumn<int>("boardChanges");
    QTest::addColumn<bool>("boardOnDisk");
    QTest::addColumn<QString>("says");
    const QString nextStart = "若客户端在送达前关闭，将在您下次使用该账号登录时继续发送";
    QTest::newRow("nothing waits") << false << 0 << true << QString();
    QTest::newRow("class end waits") << true << 0 << true << nextStart;
    QTest::newRow("board changes wait") << false << 4 << true << nextStart;
    QTest::newRow("board changes wait in memory only")
        << false << 4 << false << "若客户端在送达前关闭，它们未能保存到本机，将会丢失";
}

// The page's logout asks first while something waits to reach the services:
// "我再想想" keeps the user signed in, "确定退出" logs out.
void TestOlmoWebEngineWidget::logoutAsksWhileSomethingWaits()
{
    QFETCH(bool, classEnd);
    QFETCH(int, boardChanges);
    QFETCH(bool, boardOnDisk);
    QFETCH(QString, says);
    const bool asks = classEnd || boardChanges > 0;
    makeBoardChanges(boardOnDisk);
    QVERIFY(firstLoad(true));
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    if (classEnd)
        endClassRefusedOnce();
    holdBoardChanges(boardChanges);
    const int loads = m_view->loads().size();

    QCOMPARE(m_window->bridge()->logout(), QVariant(QString()));
    QCOMPARE(popups("logoutWarning").size(), asks ? 1 : 0);
    QCOMPARE(m_window->isLoggedIn(), asks);
    if (!asks) {
        QCOMPARE(m_view->loads().size(), loads + 1);
        return;
    }
    QCOMPARE(m_view->loads().size(), loads);
    QVERIFY2(hasTextPart(popups("logoutWarning").first(), says), qPrintable(says));
    const QString cut = whyTextIsCut(*popups("logoutWarning").first());
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    popups("logoutWarning").first()->findChild<QPushButton *>("btnCancel")->click();
    QTRY_VERIFY(popups("logoutWarning").isEmpty());
    QVERIFY(m_window->isLoggedIn());
    QCOMPARE(m_view->loads().size(), loads);

    m_window->bridge()->logout();
    popups("logoutWarning").first()->findChild<QPushButton *>("btnOK")->click();
    QVERIFY(!m_window->isLoggedIn());
    QCOMPARE(m_view->loads().size(), loads + 1);
    // What waits goes on while the client runs.
    QCOMPARE(m_window->bridge()->classOverReport()->hasPending(), classEnd);
}

void TestOlmoWebEngineWidget::boardChangesOfAClosedClassAreTold_data()
{
    QTest::addColumn<bool>("taken");
    QTest::newRow("taken at last") << true;
    QTest::newRow("refused for good") << false;
}

// Once the class window has closed, no board tells of its changes still on
// their way: the lobby does, until they are taken, and says when some will
// never be stored.
void TestOlmoWebEngineWidget::boardChangesOfAClosedClassAreTold()
{
    QFETCH(bool, taken);
    QVERIFY(firstLoad(true));
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    BoardChangeQueue *queue = holdBoardChanges(3);
    // The class window's own note tells of them while it is open.
    QVERIFY(!m_window->bridge()->boardChangesNotice());

    m_boardChanges->letGo(queue, &m_board);
    QWidget *notice = m_window->bridge()->boardChangesNotice();
    QVERIFY(notice && notice->isVisible());
    QVERIFY(hasText(notice, BoardSaveNote::kWaitingText));
    QVERIFY(popups("boardChangesDropped").isEmpty());

    // A bad parameter is refused for good.
    const WritingStore::WriteAnswer answer {taken, taken ? 0 : 11104, QString()};
    m_store.refuseCode = answer.errCode;
    answerHeldChanges(answer);
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000);
    QCOMPARE(m_boardChanges->waitingCount(), 0);
    QCOMPARE(popups("boardChangesDropped").size(), taken ? 0 : 1);
    if (!taken)
        QVERIFY(hasText(popups("boardChangesDropped").first(), BoardSaveNote::kDroppedText));
}

// Board changes an earlier run of the client left waiting go on once their
// account logs in: sent to the service, and told in the lobby while they wait.
void TestOlmoWebEngineWidget::loginSendsOnKeptBoardChanges()
{
    {
        ScriptedStore refusing;
        refusing.refuseCode = 102;
        BoardChangeQueues earlierRun(&refusing, fastQueueLimits(), &userWaitingDir);
        BoardChangeQueue *queue = earlierRun.use(kTeacherId, "R1002", 0, &m_board);
        queue->add("R1002", "0", "MAINPANEL", "0", "s0", "{}");
        queue->add("R1002", "0", "MAINPANEL", "0", "s1", "{}");
    }
    m_boardChanges = std::make_unique<BoardChangeQueues>(&m_store, fastQueueLimits(), &userWaitingDir);
    QVERIFY(firstLoad(true));
    const int calls = m_store.calls.size();
    QCOMPARE(m_boardChanges->waitingCount(), 0);

    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    QCOMPARE(m_boardChanges->waitingCount(), 2);
    QCOMPARE(m_store.calls.mid(calls), QStringList({"add s0", "add s1"}));
    QWidget *notice = m_window->bridge()->boardChangesNotice();
    QVERIFY(notice && notice->isVisible());
    QVERIFY(hasText(notice, BoardSaveNote::kWaitingText));
}

// Both notices at once (an end of class and a closed class's board changes
// waiting): each stays above a dialog the lobby shows after them, and while
// they wait nothing raises them, so the client rests.
void TestOlmoWebEngineWidget::noticesRestAboveTheLobbysDialogs()
{
    const QList<QWidget *> notices = showBothNotices();
    QVERIFY(!notices.isEmpty());

    auto *dialog = new PopupWarningWidget("提示", "a dialog over the lobby", "确定", m_window.get());
    dialog->show();
    // Each in a native window of its own inside the lobby's, where the
    // dialog is drawn: above all that window shows.
    const auto above = [&] {
        return std::all_of(notices.cbegin(), notices.cend(), [&](const QWidget *notice) {
            const QWidget *own = notice->nativeParentWidget();
            return !dialog->internalWinId() && own != m_window.get() && own->window() == m_window.get();
        });
    };
    QTRY_VERIFY(above());

    EventCounter raises(QEvent::ZOrderChange);
    for (QWidget *notice : notices) {
        notice->installEventFilter(&raises);
        notice->nativeParentWidget()->installEventFilter(&raises);
    }
    // Long enough for thousands of passes of the event loop.
    QTest::qWait(500);
    QVERIFY2(raises.count <= 2, qPrintable(QStringLiteral("%1 raises while nothing changed").arg(raises.count)));
    QVERIFY(above());
    for (QWidget *notice : notices)
        QVERIFY(notice->isVisible());
}

// While the notices wait, their spinners turn, and nothing of the lobby's
// own window is drawn again for them: the lobby's window holds the web view,
// and a window that holds OpenGL content is composed whole through OpenGL
// for every repaint in it, most of a core where OpenGL is drawn in software.
void TestOlmoWebEngineWidget::noticesTurnOutsideTheLobbysWindow()
{
    const QList<QWidget *> notices = showBothNotices();
    QVERIFY(!notices.isEmpty());
    // The lobby's own repaints, asked for before the count starts.
    QCoreApplication::sendPostedEvents();
    PaintsByWindow paints;
    qApp->installEventFilter(&paints);
    // Each notice's window drawn again and again as its spinner turns.
    QTRY_VERIFY(std::all_of(notices.cbegin(), notices.cend(),
                            [&](const QWidget *notice) { return paints.in(notice->nativeParentWidget()) >= 10; }));
    qApp->removeEventFilter(&paints);
    QCOMPARE(paints.in(m_window.get()), 0);
}

QString TestOlmoWebEngineWidget::whyNoticesAreInTheWay(const QList<QWidget *> &notices) const
{
    for (const QWidget *notice : notices) {
        const QRect card(notice->mapToGlobal(QPoint()), notice->size());
        if (!notice->isVisible())
            return QStringLiteral("%1 is not shown").arg(notice->objectName());
        if (!m_window->geometry().contains(card))
            return QStringLiteral("%1 at %2,%3 is not on the lobby")
                .arg(notice->objectName())
                .arg(card.x())
                .arg(card.y());
        for (const QAbstractButton *button : m_window->findChildren<QAbstractButton *>()) {
            if (button->window() == m_window.get() && button->isVisible()
                && QRect(button->mapToGlobal(QPoint()), button->size()).intersects(card))
                return QStringLiteral("%1 covers the button %2 \"%3\"")
                    .arg(notice->objectName(), button->objectName(), button->text());
        }
    }
    return QString();
}

void TestOlmoWebEngineWidget::noticesKeepClearOfTheLobbysButtons_data()
{
    QTest::addColumn<QString>("shows");
    QTest::newRow("the course list") << "";
    QTest::newRow("the device check") << "BasisInspectWidget";
    QTest::newRow("the lesson's device settings") << "lessonSettings";
    QTest::newRow("the leave question") << "logoutWarning";
    QTest::newRow("the login form") << "login";
}

// Both notices, on whatever the lobby shows: where nothing composites the
// desktop each is an opaque card that hides what lies below it, so none may
// lie on a button of the lobby's dialogs (which clicks and Return would still
// reach, unseen), nor off the lobby when it shrinks to the login form.
void TestOlmoWebEngineWidget::noticesKeepClearOfTheLobbysButtons()
{
    QFETCH(QString, shows);
    const QList<QWidget *> notices = showBothNotices();
    QVERIFY(!notices.isEmpty());
    if (shows == "BasisInspectWidget") {
        QCOMPARE(m_window->bridge()->inspectDeviceTest(), QVariant(QString()));
        QVERIFY(m_window->findChild<QWidget *>(shows)->isVisible());
    } else if (shows == "lessonSettings") {
        QCOMPARE(m_window->bridge()->enterRoom("C1", "L1", "S1", 1, kTeacherId, "Tess", "R2001", ""),
                 QVariant(QString()));
        QVERIFY(m_window->findChild<QWidget *>(shows)->isVisible());
    } else if (!shows.isEmpty()) {
        m_window->bridge()->logout();
        QCOMPARE(popups("logoutWarning").size(), 1);
    }
    if (shows == "login") {
        popups("logoutWarning").first()->findChild<QPushButton *>("btnOK")->click();
        m_view->finishLoad(true);
        QTRY_COMPARE(m_window->size(), QSize(682, 382));
    }
    QTRY_VERIFY2(whyNoticesAreInTheWay(notices).isEmpty(), qPrintable(whyNoticesAreInTheWay(notices)));
}

// Changes of a closed class taken one by one: the notice says the same all
// along, so the log tells it once and once that it is gone.
void TestOlmoWebEngineWidget::boardNoticeLoggedWhenItsTextChanges()
{
    QVERIFY(firstLoad(true));
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    m_boardChanges->letGo(holdBoardChanges(20), &m_board);
    QWidget *notice = m_window->bridge()->boardChangesNotice();
    QVERIFY(notice && notice->isVisible());
    const QStringList logged = loggedLines([&] {
        answerHeldChanges({true, 0, QString()});
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000);
    });
    QCOMPARE(logged.filter("board changes notice").size(), 1);
    QCOMPARE(logged.filter("board changes notice gone").size(), 1);
}

void TestOlmoWebEngineWidget::showMax_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("restored");
    QTest::newRow("showMax") << "showMax" << true;
    QTest::newRow("other case") << "ShowMax" << false;
    QTest::newRow("ugee without a class window") << "ugee" << false;
    QTest::newRow("empty") << "" << false;
}

void TestOlmoWebEngineWidget::showMax()
{
    QFETCH(QString, message);
    QFETCH(bool, restored);
    QVERIFY(firstLoad(true));
    m_window->showMinimized();
    QVERIFY(m_window->isMinimized());
    m_window->slotMsgRe(message);
    QCOMPARE(!m_window->isMinimized(), restored);
}

void TestOlmoWebEngineWidget::indicatorFollowsProgress_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("moreToUpload");
    QTest::addColumn<int>("look");
    QTest::newRow("half way") << qint64(50) << qint64(100) << true << false << int(Animated);
    QTest::newRow("half way, signed out") << qint64(50) << qint64(100) << false << false << int(Hidden);
    QTest::newRow("offset at total") << qint64(100) << qint64(100) << true << false << int(Hidden);
    QTest::newRow("offset past total") << qint64(150) << qint64(100) << true << false << int(Hidden);
    QTest::newRow("total 0") << qint64(0) << qint64(0) << true << false << int(Hidden);
    QTest::newRow("done, more to upload") << qint64(100) << qint64(100) << true << true << int(Animated);
    QTest::newRow("negative offset") << qint64(-5) << qint64(100) << true << false << int(Animated);
    QTest::newRow("big file near its end")
        << qint64(8'000'000'000) << qint64(8'000'000'001) << true << false << int(Animated);
}

void TestOlmoWebEngineWidget::indicatorFollowsProgress()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, total);
    QFETCH(bool, loggedIn);
    QFETCH(bool, moreToUpload);
    QFETCH(int, look);
    QVERIFY(firstLoad(true));
    if (loggedIn)
        m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    if (moreToUpload) {
        QVERIFY(holdUnfinishedUpload("R1001@2.flv"));
    }
    m_window->remaindWidget()->show();
    emit m_uploads.queue->sigShowSpeed("R1001@1.flv", offset, total);
    QCOMPARE(int(this->look()), look);
    // At 100 % with nothing more to upload the reminders go too.
    const bool done = offset >= total && !moreToUpload;
    QCOMPARE(m_window->remaindWidget()->isVisible(), !done);
}

void TestOlmoWebEngineWidget::indicatorFollowsTheQueue()
{
    QVERIFY(firstLoad(true));
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    emit m_uploads.queue->sigShowSpeed("R1001@1.flv", 10, 100);
    QCOMPARE(look(), Animated);
    emit m_uploads.queue->sigStop(true);
    QCOMPARE(look(), Hidden);
    emit m_uploads.queue->sigStop(false);
    QCOMPARE(look(), Animated);
    emit m_uploads.queue->sigRetry();
    QCOMPARE(look(), Failure);
    // The page's mask locks the header's buttons; logout frees them.
    m_window->bridge()->setMaskLayer("1");
    m_window->bridge()->logout();
    QVERIFY(m_window->header()->findChild<QPushButton *>("btnClose")->isEnabled());
}

void TestOlmoWebEngineWidget::remindersAndUploadAgain()
{
    QVERIFY(firstLoad(true));
    m_window->bridge()->login(QString::fromLatin1(kTeacherLogin));
    emit m_uploads.committer->sigStartCommitFile("R1001", "R1001@1.flv", videoDir(), 1000);
    emit m_uploads.committer->sigStartCommitFile("R1001", "R1001@2.flv", videoDir(), 1000);
    QCOMPARE(m_window->remaindWidget()->rows().size(), 2);
    QVERIFY(!m_window->remaindWidget()->isVisible());

    // A press on the indicator opens the list under the header.
    emit m_window->header()->sigEnterCommit();
    QVERIFY(m_window->remaindWidget()->isVisible());

    emit m_window->remaindWidget()->sigUploadAgain("R1001@2.flv");
    QCOMPARE(m_uploads.queue->calls.filter("retry"), QStringList {"retry R1001@2.flv"});
    QCOMPARE(look(), Animated);
}

void TestOlmoWebEngineWidget::registrationRetryPopup()
{
    QVERIFY(firstLoad(true));
    emit m_uploads.committer->sigRetry();
    emit m_uploads.committer->sigRetry();
    const QList<PopupInforWidget *> popups = m_window->findChildren<PopupInforWidget *>("infoRetryPopup");
    QCOMPARE(popups.size(), 1); // made once, shown again
    QVERIFY(popups.first()->isVisible());
    QVERIFY(hasText(popups.first(), "视频信息上传失败，请重试"));
    emit popups.first()->sigBtnClicked();
    QCOMPARE(m_uploads.committer->restarts, 1);
}

void TestOlmoWebEngineWidget::recorderFailurePopup()
{
    QVERIFY(firstLoad(false)); // hidden
    emit m_recorder.signal_startRecordFailed(3);
    QCOMPARE(popups("recordFailedPopup").size(), 0);

    m_window->slotMsgRe("showMax");
    emit m_recorder.signal_startRecordFailed(3);
    emit m_recorder.signal_startRecordFailed(4);
    QCOMPARE(popups("recordFailedPopup").size(), 1);
    PopupWarningWidget *popup = popups("recordFailedPopup").first();
    QVERIFY(hasText(popup, "很抱歉，录制功能异常，您可以正常上课，但您的课程将不会被录制！"));
    QCOMPARE(popup->colorStyle(), int(PopupWarningWidget::OrangeStyle));
    QPointer<PopupWarningWidget> gone = popup;
    popup->findChild<QPushButton *>("btnOK")->click();
    QTRY_VERIFY(gone.isNull());
    emit m_recorder.signal_startRecordFailed(4);
    QCOMPARE(popups("recordFailedPopup").size(), 1);
}

void TestOlmoWebEngineWidget::playbackList_data()
{
    QTest::addColumn<QList<HttpReply>>("replies"); // none: the services' own list
    QTest::addColumn<QString>("popup");
    const auto data = [](const QByteArray &json) {
        return QList<HttpReply> {HttpReply::json(R"({"code":100,"data":)" + json + "}")};
    };
    QTest::newRow("the services' list") << QList<HttpReply>() << QString();
    QTest::newRow("empty array") << data(R"({"record_list":[]})") << QString();
    QTest::newRow("null list") << data(R"({"record_list":null})") << "当前课程没有回放视频";
    QTest::newRow("no list") << data(R"({"list":[]})") << "服务器返回用回放列表数据格式错误，不包含record_list字段";
    QTest::newRow("list of another kind")
        << data(R"({"record_list":{"a":1}})") << "服务器返回用回放列表数据格式错误，格式错误字段：record_list";
    QTest::newRow("server error") << QList<HttpReply> {HttpReply::text(500, "down")} << "服务器请求课程回放时发生错误";
}

void TestOlmoWebEngineWidget::playbackList()
{
    QFETCH(QList<HttpReply>, replies);
    QFETCH(QString, popup);
    QVERIFY(firstLoad(true));
    const QString path = "/durazud/service_teacher_client/getCourseVideoList";
    m_services->queueReplies(path, replies);
    TavroHttp http;
    nyHttpParams params;
    params.addText("schoolId", "1001").addText("classCode", "C1001").addText("lessonno", "1");
    params.addText("teacherEmail", "teacher01@orbi.example");
    nyReply *reply = http.postJson(m_services->httpUrl() + path, params);
    connect(reply, &nyReply::finished, m_window.get(), &OlmoWebEngineWidget::onPlaybackList);
    QSignalSpy finished(reply, &nyReply::finished);
    QVERIFY(finished.wait(10000));
    const QList<PopupWarningWidget *> shown = popups("playbackPopup");
    QCOMPARE(shown.size(), popup.isEmpty() ? 0 : 1);
    if (!popup.isEmpty()) {
        QVERIFY(hasText(shown.first(), popup));
        QCOMPARE(shown.first()->colorStyle(), int(PopupWarningWidget::OrangeStyle));
    }
}

void TestOlmoWebEngineWidget::fullScreen()
{
    QVERIFY(firstLoad(true));
    m_view->requestFullScreen(true);
    QVERIFY(!m_window->header()->isVisible());
    m_view->requestFullScreen(false);
    QVERIFY(m_window->header()->isVisible());
}

void TestOlmoWebEngineWidget::closingReleasesTheEngineController()
{
    auto *engine = new FakeRtcEngine;
    AgoraController::setFactory([engine] {
        AgoraController::Collaborators collaborators;
        collaborators.createEngine = [engine] {
            return std::unique_ptr<RtcEngine>(engine);
        };
        collaborators.appId = "0123456789abcdef0123456789abcdef";
        return std::make_unique<AgoraController>(std::move(collaborators));
    });
    QPointer<AgoraController> controller = AgoraController::instance();
    QVERIFY(controller);
    QVERIFY(engine->isInitialized());
    makeWindow();
    m_window.reset();
    QVERIFY(!AgoraController::hasInstance());
    QVERIFY(controller.isNull()); // and the engine with it
    AgoraController::setFactory(nullptr);
}

QTEST_MAIN(TestOlmoWebEngineWidget)
#include "tst_olmowebenginewidget.moc"
