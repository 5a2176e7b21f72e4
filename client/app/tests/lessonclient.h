#pragma once

#include "boundprocess.h"
#include "clientlog.h"
#include "virtualscreen.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class LessonClient;

// What the tests that drive whole OrbiClient processes from outside share:
// the local lesson services as a program, and one client on an X server of
// its own, driven with xdotool and watched through its logs and screenshots.

constexpr int kLessonWaitMs = 90000;

// Polls until the check holds or the time is up.
bool waitUntil(const std::function<bool()> &check, int timeoutMs = kLessonWaitMs);
QString readText(const QString &path);
bool near(QRgb pixel, const QColor &colour, int tolerance);
// The bounding box of the pixels near a colour inside an area of a picture.
QRect boxOf(const QImage &image, const QRect &area, const QColor &colour, int tolerance);

// What the process writes on its standard output up to the end of a line,
// or all it wrote before it ended or the time was up.
QByteArray readLine(BoundProcess &process, int timeoutMs = kLessonWaitMs);

// Makes a folder of this run of the test alone under ORBI_RUN_DIR, named
// after what it holds: two runs of one build (a rerun beside CI) never remove
// or write each other's files. Empty with *error when it cannot be made.
QString makeRunFolder(const QString &name, QString *error);

// Starts lesson-services on runDir/services, staging a client folder
// runDir/ROLE for each role, every client with the test-pattern camera and
// the tone microphone at five pictures a second (so clients on one machine
// never contend for a device and the run stays in two cores), with the extra
// arguments after those. Sets *http to the services' address; false with
// *error when they did not start.
bool startLessonServices(BoundProcess &services, const QString &runDir, const QStringList &roles, QString *http,
                         QString *error, const QStringList &extraArguments = {});

// Ends what still runs of a lesson: each client, then the services.
void stopLesson(BoundProcess &services, const QList<LessonClient *> &clients);
// Ends the lesson and lets the clients go; then removes the run's folders,
// or, after a failure, keeps them and says where.
void endLessonRun(BoundProcess &services, const QList<std::unique_ptr<LessonClient> *> &clients, const QString &runDir,
                  bool failed);
// A GET of a URL through the manager; empty when it failed or took over 20 s.
QByteArray fetch(QNetworkAccessManager &network, const QString &url);

// What the class window shows, as offsets in the window on a 1920-pixel-wide
// screen (sizes written for 1440 pixels, scaled by 4/3): its title bar; the
// two camera windows down its left edge, below the title bar; the page's
// frame; the check-in card, centred in the window, with its own button in
// each side's colour and its close button.
inline constexpr int kTitleBarHeight = 32;
inline const QSize kCameraWindow(1920 * 220 / 1600, 1920 * 660 / 6400);
inline const QColor kPageFrameColour(59, 93, 161);
inline const QPoint kCheckInCardActionFromCentre(0, 128);
inline const QPoint kCheckInCardCloseFromCentre(173, -107);
inline const QColor kTeacherCheckInButton(70, 69, 255);
inline const QColor kStudentCheckInButton(255, 140, 46);
// The close button in the class window's title bar, the teacher's
// end-of-class question it opens, and the orange of that question's button
// and of the student's class-over notice.
inline const QPoint kClassCloseFromTopRight(-31, 15);
inline const QPoint kEndClassFromCentre(69, 60);
inline const QColor kOrangeButton(255, 140, 46);
// The close button in the lobby's header bar, and the blue of the OK button
// of the question it may open, centred in the lobby as the end-of-class
// question is in the class window.
inline const QPoint kLobbyCloseFromTopRight(-36, 18);
inline const QColor kBlueButton(100, 88, 255);

// What a client logs when its check-in card has closed.
inline const QString kCheckInCardGone = QStringLiteral("#check-in card gone");
// What a client logs when the services stop answering, and when its class
// is taken back once the signalling channel is joined again.
inline const QString kLost = QStringLiteral("the connection to the class is lost; reconnecting");
inline const QString kBackInClass = QStringLiteral("<ClassLifecycle::slotNetworkRestore ");
// What the teacher's lobby logs of an end of class on its way: a report of it
// failed, it was taken, and the notice that said so is gone.
inline const QString kEndRetrying = QStringLiteral("#class over notice: 下课请求尚未送达服务器，正在重试...");
inline const QString kEndTaken = QStringLiteral("#request class over succeed.");
inline const QString kEndNoticeGone = QStringLiteral("#class over notice gone");

// The page's frame in a screenshot of a client's class window at window.
QRect pageFrame(const QImage &shot, const QRect &window);
// The records of one page of a board as the services keep it on disk under
// boardPath: the snapshot of the last fold, then the changes its journal
// holds since.
QList<QJsonObject> savedBoardRecords(const QString &boardPath, int page);
// The ids of the shapes the state names on a page of a room's board file.
QStringList storedShapeIds(const QJsonObject &state, const QString &roomId, const QString &fileId, int page);
// Whether a picture shows nine in ten of a stroke's points (moved by shift)
// changed since the picture before; *inked counts them.
bool showsStroke(const QImage &after, const QImage &before, const QList<QPoint> &stroke, const QPoint &shift,
                 int *inked);
// Strokes to drag on a screen: count of them, 40 pixels apart downwards from
// the first point, each eleven points to the right and a little down.
QList<QList<QPoint>> strokesFrom(const QPoint &from, int count);

// One client: its staged folder, its X server, its process.
class LessonClient
{
public:
    LessonClient(const QString &role, const QString &dir, const QSize &screen = QSize(1920, 1080));

    QString role() const { return m_role; }
    // The RTC uid the services mapped it to, as its log says; 0 before that.
    quint32 rtcUid() const;
    QString dataDir() const { return m_dir + QStringLiteral("/data/TavroClient"); }
    // Where the client's standard output and error go.
    QString outputFile() const { return m_dir + QStringLiteral("/client.out"); }
    BoundProcess &process() { return m_process; }
    VirtualScreen &screen() { return m_screen; }

    // Starts the client, on its X server (started the first time).
    bool start(QString *error);
    // Ends the client at once, as a power cut does (SIGKILL); false when it
    // did not run.
    bool kill();
    // Every line the client has logged so far.
    QString logText() const { return m_log.text(); }
    // Gives up once the client has logged nothing for timeoutMs (ClientLog::waitFor).
    bool waitForLog(const QString &text, int timeoutMs = kLessonWaitMs) const
    {
        return m_log.waitFor(text, 0, timeoutMs);
    }
    // Until the check holds, giving up as waitForLog does.
    bool waitWhileLogging(const std::function<bool()> &check) const { return m_log.waitWhileLogging(check); }
    // The crash dumps the client wrote into its log folders.
    QStringList crashDumps() const;
    bool xdotool(const QStringList &arguments, QString *output = nullptr);
    // The client's largest shown window and where it is; no window manager
    // runs, so nothing but the client moves it.
    bool window(QString *id, QRect *geometry);
    // Where that window is; invalid when none shows.
    QRect windowRect();
    bool focusAndKey(const QString &key);
    bool click(const QPoint &at);
    // Moves the mouse there, pressing nothing.
    bool hover(const QPoint &at);
    // Presses at the first point and moves through the others, holding the
    // button: what the client's window under it takes as a stroke in progress.
    bool press(const QList<QPoint> &points);
    bool release();
    // Presses at the first point, moves through the others, releases.
    bool drag(const QList<QPoint> &points);
    // The whole screen through the screen-grab program.
    QImage screenshot(const QString &file);
    // Clicks once the screen shows the colour at that point (a button drawn
    // there), so that no click lands on what lies below before it shows.
    bool clickWhenShown(const QPoint &at, const QColor &colour) { return waitForShown(at, colour) && click(at); }
    bool waitForShown(const QPoint &at, const QColor &colour);
    // Whether the screen shows the colour at that point now.
    bool shows(const QPoint &at, const QColor &colour);
    // Answers the device check with Return until the class window opens.
    bool enterClass();
    // Where the button of the check-in card the class opens with shows, once
    // it does (in the window's place as it is then); a null point when the
    // client logged nothing for kQuietMs meanwhile.
    QPoint waitForCheckInCard();
    // Closes the check-in card once it shows: a window of its own that stays
    // on top of the class and of all the class shows. False with *error.
    bool closeCheckInCard(QString *error);
    // Ends the client as the desktop session would; its exit code, -1 when
    // it did not end normally within timeoutMs.
    int terminate(int timeoutMs = kLessonWaitMs);
    // Until the client has ended by itself, giving up as waitForLog does.
    bool waitForEnd();
    // Whether its class window shows the page unmasked, right of the camera
    // windows; the screenshot goes to shotFile, and to *shot when given.
    bool showsThePage(const QString &shotFile, QImage *shot = nullptr);

private:
    QProcessEnvironment displayEnvironment() const;
    // The colour of the check-in card's button on the client's side.
    QColor checkInButtonColour() const;

    QString m_role;
    QString m_dir;
    ClientLog m_log;
    VirtualScreen m_screen;
    // The runtime folder (local sockets) of the client's own, private and
    // removed with it; under the system's temporary folder because a local
    // socket's path must stay short.
    QTemporaryDir m_runtimeDir {QDir::tempPath() + QStringLiteral("/orbi-runtime-XXXXXX")};
    BoundProcess m_process;
};

// Whether the client's board shows every stroke (drawn on the drawer's
// screen, whose window may stand elsewhere) changed since the picture before;
// the screenshot goes to shotFile, and *missing names the strokes it lacks.
bool boardShows(LessonClient &client, LessonClient &drawer, const QList<QList<QPoint>> &strokes, const QImage &before,
                const QString &shotFile, QString *missing);

// One lesson of a test: its run folder (makeRunFolder), the services, a
// teacher's and a student's client, and a network manager to ask the
// services with. Each test function's failure is noted; the end of the run
// keeps its folders when any failed.
class LessonRun
{
public:
    LessonRun();

    QString dir() const { return m_dir; }
    BoundProcess &services() { return m_services; }
    QString http() const { return m_http; }
    LessonClient *teacher() const { return m_teacher.get(); }
    LessonClient *student() const { return m_student.get(); }
    QList<LessonClient *> clients() const { return {m_teacher.get(), m_student.get()}; }

    // Makes the run's own folder and the folder of the screenshots.
    bool layOut(QString *error);
    // Starts the services staging a teacher and a student, with the extra
    // arguments.
    bool startServices(QString *error, const QStringList &arguments = {});
    // Starts both clients, each as far as its device check.
    bool startClients(QString *error);
    // Lays the run out, starts the services (with the extra arguments), and
    // starts each client in turn and takes it into class; false with *error
    // at the first step that failed.
    bool startInClass(QString *error, const QStringList &servicesArguments = {});
    enum CardWait { WhenShown, AfterSignallingLogin };
    // Closes each client's check-in card once it shows (it would cover the
    // class and take the teacher's strokes), with AfterSignallingLogin once
    // the client has joined the class's signalling too.
    bool closeCheckInCards(QString *error, CardWait wait = WhenShown);

    // The arguments that start the services again as a restarted server
    // comes back: on the ports and with the key the clients were given;
    // empty when the teacher's settings do not name them.
    QStringList sameAddresses() const;
    // Sends the services the signal and waits for their end; false when they
    // did not run or did not end.
    bool endServices(int signal);
    // Starts the services again on the run's data, staging nobody.
    bool startServicesAgain(const QStringList &arguments, QString *error);
    // Arms a fault through the services' test controls (they run with
    // --test-controls); false, with their answer, unless they took it.
    bool control(const QByteArray &line, QString *answer);

    // The class of the room runs for both; then the services are ended
    // (SIGTERM, *sinceGone started), each client notices, and the teacher
    // ends the class over the reconnect mask: its window closes at once and
    // its lobby says the end is still on its way. *sameAddresses start the
    // services again as they were; *classWindow is where the class was.
    bool endClassWhileTheServicesAreAway(const QString &room, QStringList *sameAddresses, QElapsedTimer *sinceGone,
                                         QRect *classWindow, QString *error);
    // The teacher ends the class over the reconnect mask of its window at
    // classWindow: the window closes at once and the lobby says the end is
    // still on its way.
    bool teacherEndsTheClassOverTheMask(const QRect &classWindow, QString *error);
    // Once the services are back: they hold the class as over (after
    // *takenMs), the teacher's lobby says the end is no longer on its way,
    // and the student is told (after *toldMs), within limitMs of the return.
    bool classEndedForBoth(const QString &room, const QElapsedTimer &sinceReturn, int limitMs, qint64 *takenMs,
                           qint64 *toldMs, QString *error);

    // A GET of a path of the services; empty when it failed.
    QByteArray fetch(const QString &path);
    // The services' state view ("/state"); empty when they do not answer.
    QJsonObject state();
    // The room's class status as the services hold it; -1 when they name none.
    int classStatus(const QString &room);
    // Frames of a kind the services relayed from each uid since they started.
    QHash<quint32, int> relayed(const QString &kind);
    // More than a few frames of the kind from each uid since the counts given.
    bool relaysFrom(const QList<quint32> &uids, const QString &kind, const QHash<quint32, int> &since = {});
    // The services' records of the role's check-ins, without their times.
    QList<QJsonObject> checkInsOf(const QString &role);

    // How many times both clients together have logged the text.
    int logCount(const QString &text) const
    {
        return m_teacher->logText().count(text) + m_student->logText().count(text);
    }

    // Notes whether the test function that just ran failed (from cleanup()).
    void noteFailure();
    // Ends the lesson and lets the clients go; then removes the run's
    // folders, or, after a failure (noted, or given), keeps them and says where.
    void end(bool failed = false);

private:
    void makeClients();

    QString m_dir;
    BoundProcess m_services;
    QString m_http;
    std::unique_ptr<LessonClient> m_teacher;
    std::unique_ptr<LessonClient> m_student;
    QNetworkAccessManager m_network;
    bool m_failed = false;
};

// The frame of a test of one lesson: both clients in class and past their
// check-in cards before its first function (each card would cover the class
// and could take the teacher's strokes), each failure noted, the run ended
// after its last function. Screenshots are named after the test.
class InClassTest : public QObject
{
    Q_OBJECT
protected:
    InClassTest(const QString &screenshotName, LessonRun::CardWait cardWait, const QStringList &servicesArguments = {});

    QString screenshotPath(const QString &role, const QString &step) const;

    LessonRun m_run;

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

private:
    const QString m_screenshotName;
    const LessonRun::CardWait m_cardWait;
    const QStringList m_servicesArguments;
};
