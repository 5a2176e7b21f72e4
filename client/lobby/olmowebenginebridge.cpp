/*
 * Builds the lobby bridge's long-lived helpers, then serves the pages' login and logout and runs
 * the course video uploads. A login fills the session record, takes up what the account left
 * waiting, announces itself and restarts the upload queue; a logout first asks the user when
 * something still waits, then stops the queue and clears the record. Uploads pass through two
 * objects from one factory: the committer names a file, slotStartCommitFile hands it to the queue,
 * and the queue's progress and outcome leave as this object's signals. Both stay null until
 * initUploadTasks has run with a factory, so the upload calls test for null first.
 */
#include "olmowebenginebridge.h"

#include "boardchangequeues.h"
#include "extensiabledrawingmanager.h"
#include "http/tavrohttp.h"
#include "http/tavrohttpproxy.h"
#include "leavequestion.h"
#include "log/tavrolog.h"
#include "loginaccount.h"
#include "popupwarningwidget.h"
#include "robotdrivewin.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "system/tavrogetsysinfo.h"
#include "uploadqueue.h"
#include "uploadtasksfactory.h"
#include "videoinfocommitter.h"
#include "webpackageupdate.h"

#include <QDir>
#include <QTimer>

OlmoWebEngineBridge::OlmoWebEngineBridge(QWidget *webShell)
    : OlmoWebEngineBridge(webShell, Collaborators())
{ }

// The collaborators are copied into a const member before the body runs, so the body may already
// call proxy(), and the choice of helpers is fixed for the bridge's life.
OlmoWebEngineBridge::OlmoWebEngineBridge(QWidget *webShell, const Collaborators &collaborators)
    : NyWebEngineBridge(webShell)
    , m_webShell(webShell)
    , m_collaborators(collaborators)
{
    m_http = new TavroHttp(this);
    m_uploadPauseTimer = new QTimer(this);
    connect(m_uploadPauseTimer, &QTimer::timeout, this, &OlmoWebEngineBridge::slotTimeOut);
    m_classOver = new ClassOverReport(proxy(), m_collaborators.classOverFirstPauseMs,
                                      m_collaborators.classOverLongestPauseMs, this, m_collaborators.classEndsNowMs);
    // classEndingWarningTaken clears the room the warning waits for, and classEndingWarningGivenUp
    // does nothing without one. The "class is over" text therefore stays up only if sigTaken
    // arrives before the sigPendingChanged of the same end.
    connect(m_classOver, &ClassOverReport::sigTaken, this, &OlmoWebEngineBridge::classEndingWarningTaken);
    connect(m_classOver, &ClassOverReport::sigPendingChanged, this, &OlmoWebEngineBridge::classEndingWarningGivenUp);
    connect(m_classOver, &ClassOverReport::sigPendingChanged, this, &OlmoWebEngineBridge::showClassOverNotice);
    connect(m_classOver, &ClassOverReport::sigRefused, this, &OlmoWebEngineBridge::showClassOverRefused);
    if (m_collaborators.boardChanges) {
        connect(m_collaborators.boardChanges, &BoardChangeQueues::sigWaitingWithoutBoardChanged, this,
                &OlmoWebEngineBridge::showBoardChangesNotice);
        connect(m_collaborators.boardChanges, &BoardChangeQueues::sigDroppedWithoutBoard, this,
                &OlmoWebEngineBridge::showBoardChangesDropped);
    }
    // Made even without a pen library, because the lesson windows are handed this manager either
    // way; only its driver is then missing.
    m_penManager = new ExtensiableDrawingManager(this, m_collaborators.session);
    if (m_collaborators.penLibrary) {
        auto *driver = new RobotDriveWin(m_collaborators.penLibrary, m_penManager);
        m_penManager->attach(driver);
        driver->OpenDevice();
    } else {
        TLOG_ERROR(QStringLiteral("no pen tablet library; the Robot driver is not made"));
    }
}

OlmoWebEngineBridge::~OlmoWebEngineBridge() = default;

TavroHttpProxy *OlmoWebEngineBridge::proxy() const
{
    return m_collaborators.proxy ? m_collaborators.proxy : TavroHttpProxy::instance();
}

SessionInfo *OlmoWebEngineBridge::session() const
{
    return m_collaborators.session ? m_collaborators.session : SessionInfo::instance();
}

// The page gets the same empty text as from a served method; only the log tells the two apart.
QVariant OlmoWebEngineBridge::notServed(const char *method)
{
    TLOG_INFO(QStringLiteral("%1 is not served by this build").arg(QLatin1String(method)));
    return done();
}

// A text that does not parse leaves the record untouched, but the log name, sigLogin and the
// upload restart still follow. A valid one sets four fields and keeps the rest of an existing
// record.
QVariant OlmoWebEngineBridge::login(const QVariant &json)
{
    const LoginAccount account = LoginAccount::fromPageText(json.toString());
    if (account.valid) {
        SessionInfo *info = session();
        if (!info->data())
            info->setRoomData(new SessionData);
        SessionData *record = info->data();
        record->nickName = account.nickName;
        record->userId = account.userId;
        record->role = account.role;
        record->gender = account.gender;
    }
    // What the account's earlier runs left waiting goes on now.
    if (account.valid && !account.userId.isEmpty()) {
        m_classOver->takeUp(account.userId);
        if (m_collaborators.boardChanges)
            m_collaborators.boardChanges->takeUpAccount(account.userId);
    }

    // Before any record there is no user to name the log file after: it stays anonymous.
    if (const SessionData *record = session()->data()) {
        TavroLog::instance()->setUserId(LoginAccount::logUserId(record->userId));
    }

    TLOG_KEY(QStringLiteral("User Login from H5, AppPath: %1").arg(QDir::currentPath()));
    TLOG_KEY(QStringLiteral("System Info: %1").arg(tavroGetSysInfo::instance()->summary()));
    TLOG_KEY(QStringLiteral("App Info, Version: %1, Api Env: %2, Role: %3")
                 .arg(QLatin1String(kVersion), QStringLiteral("Online Server"), QStringLiteral("Student")));
    emit sigLogin();
    // Uses the fixed 1000 of kUploadRestartDelayMs; the collaborators' uploadRestartDelayMs
    // applies to restartUploadsLater alone.
    if (m_uploadQueue)
        m_uploadQueue->startTask(kUploadRestartDelayMs);
    return done();
}

LeaveQuestion::Waiting OlmoWebEngineBridge::waiting() const
{
    LeaveQuestion::Waiting waiting;
    waiting.classEnds = m_classOver->pendingCount();
    waiting.classEndsNotOnDisk = m_classOver->pendingNotOnDiskCount();
    if (m_collaborators.boardChanges) {
        waiting.boardChanges = m_collaborators.boardChanges->waitingCount();
        waiting.boardChangesNotOnDisk = m_collaborators.boardChanges->waitingNotOnDiskCount();
    }
    return waiting;
}

// Answers the page at once even when a question is put up; logOutNow then runs from the question's
// callback. Without a web shell there is nobody to ask, so the logout goes through directly.
QVariant OlmoWebEngineBridge::logout()
{
    const QString question = LeaveQuestion::logoutText(waiting());
    if (question.isEmpty() || !m_webShell) {
        logOutNow();
        return done();
    }
    TLOG_KEY(QStringLiteral("logout asked for while something waits: the user is asked first: %1").arg(question));
    // A repeated logout while the question stands opens no second one; the QPointer turns null
    // when the dialog is destroyed, and the next logout can ask again.
    if (!m_logoutQuestion)
        m_logoutQuestion = LeaveQuestion::ask(m_webShell, QStringLiteral("logoutWarning"), QStringLiteral("退出登录"),
                                              question, [this] { logOutNow(); });
    return done();
}

// The order matters: sigLogout goes out before the record is cleared, so directly connected slots
// can still read the user's data, and the log gives up the user's id last, after the logout line
// is written.
void OlmoWebEngineBridge::logOutNow()
{
    if (m_uploadQueue)
        m_uploadQueue->stopTask();
    emit sigLogout();
    TLOG_KEY(QStringLiteral("User Logout from H5"));
    if (SessionData *record = session()->data())
        record->clearForLogout();
    TavroLog::instance()->clearUserId();
}

QVariant OlmoWebEngineBridge::loginFinished()
{
    TLOG_KEY(QStringLiteral("User LoginFinished from H5"));
    emit sigLoginFinished();
    return done();
}

QVariant OlmoWebEngineBridge::version()
{
    return QVariant(QString::fromLatin1(kVersion));
}

// May be called again: an existing committer is kept with its connections, and only a missing
// queue is made.
void OlmoWebEngineBridge::initUploadTasks()
{
    if (!m_collaborators.uploads) {
        TLOG_ERROR(QStringLiteral("no course video uploads in this build"));
        return;
    }
    if (!m_infoCommitter) {
        m_infoCommitter = m_collaborators.uploads->createCommitter(this);
        connect(m_infoCommitter, &VideoInfoCommitter::sigStartCommitFile, this,
                &OlmoWebEngineBridge::slotStartCommitFile);
        connect(m_infoCommitter, &VideoInfoCommitter::sigRetry, this, &OlmoWebEngineBridge::slotRetryCommite);
    }
    ensureCommitTask();
}

// Makes the queue at most once. Connecting a second time would deliver every progress and outcome
// signal twice.
void OlmoWebEngineBridge::ensureCommitTask()
{
    if (m_uploadQueue || !m_collaborators.uploads)
        return;
    m_uploadQueue = m_collaborators.uploads->createQueue(this);
    connect(m_uploadQueue, &UploadQueue::sigShowSpeed, this, &OlmoWebEngineBridge::slotShowSpeed);
    connect(m_uploadQueue, &UploadQueue::sigRetry, this, &OlmoWebEngineBridge::slotComiteFileRetryCommite);
    connect(m_uploadQueue, &UploadQueue::sigStop, this, &OlmoWebEngineBridge::sigCommiteStop);
    connect(m_uploadQueue, &UploadQueue::sigTaskState, this, &OlmoWebEngineBridge::sigTaskState);
}

// The file is announced before addTask, so a directly connected listener knows it by the time the
// queue can report progress on it.
void OlmoWebEngineBridge::slotStartCommitFile(const QString &roomID, const QString &fileName, const QString &filePath,
                                              qint64 fileSize)
{
    emit sigCommiteFile(roomID, fileName, filePath, fileSize);
    ensureCommitTask();
    if (m_uploadQueue)
        m_uploadQueue->addTask(roomID, fileName, filePath);
}

void OlmoWebEngineBridge::slotShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize)
{
    emit sigShowSpeed(fileName, offset, totalSize);
}

// The flag of sigRetryCommite tells the source: false for the info committer, true for the upload
// queue, in the slot below.
void OlmoWebEngineBridge::slotRetryCommite()
{
    emit sigRetryCommite(false);
}

void OlmoWebEngineBridge::slotComiteFileRetryCommite()
{
    emit sigRetryCommite(true);
}

// The window operations below belong to the web package; this build answers
// them empty.

void OlmoWebEngineBridge::checkoutWebUpdatePackage()
{
    if (!m_webPackage) {
        m_webPackage = new WebPackageUpdate(this);
        connect(m_webPackage, &WebPackageUpdate::sigLoadFromLocal, this, &OlmoWebEngineBridge::sigLoadFromLocal);
    }
    m_webPackage->checkoutWebUpdatePackage();
}

// Looks first at the files on disk, then at the committer. With two matching files, the first
// committed and the second not, the loop answers true at the second; with both committed, the
// answer is whether the committer still has unfinished work. An empty folder answers false without
// asking the committer.
bool OlmoWebEngineBridge::isUploading()
{
    if (!m_uploadQueue)
        return false;
    const QStringList files
        = QDir(videoDir()).entryList({QStringLiteral("*@*.flv")}, QDir::Files | QDir::Readable, QDir::Name);
    if (files.isEmpty())
        return false;
    for (const QString &file : files) {
        if (!m_uploadQueue->getCommiteStateByName(file)) {
            TLOG_INFO(QStringLiteral("isUploading getCommiteStateByName:%1").arg(file));
            return true;
        }
    }
    return m_infoCommitter && !m_infoCommitter->isAllFinished();
}

void OlmoWebEngineBridge::retryUpload(const QString &fileName)
{
    if (m_uploadQueue)
        m_uploadQueue->retryTask(fileName);
}

void OlmoWebEngineBridge::restartInfoCommit()
{
    if (m_infoCommitter)
        m_infoCommitter->restartTasks();
}
