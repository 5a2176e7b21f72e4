// The bridge's lesson entry and exit: the machine check, the four page
// methods that open a lesson, the session record, the settings dialog, the
// lesson window's life and the end-of-class report with what the lobby says of it.
#include "avsettingwidget.h"
#include "boardchangequeues.h"
#include "boardsavenote.h"
#include "extensiabledrawingmanager.h"
#include "http/nyhttpapi.h"
#include "http/nyhttpparams.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "http/tavrohttpproxy.h"
#include "lessonwindows.h"
#include "log/tavrolog.h"
#include "log/tavrouploadlog.h"
#include "notecolumn.h"
#include "notewindow.h"
#include "olmowebenginebridge.h"
#include "popupwarningwidget.h"
#include "session/sessioninfo.h"
#include "system/tavrogetsysinfo.h"
#include "uploadqueue.h"
#include "util/windowcorner.h"
#include "videoinfocommitter.h"
#include "widgets/popupinforwidget.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>

namespace {

// The one non-empty answer a lesson entry gives, by which a page can tell a refusal as busy from a
// finished call. It is read as Latin-1, so it must stay within that character set.
const char *const kBusyText = "Client is busy, Try it later.";
// The end of class on its way, and board changes of a closed class.
constexpr int kNoticeRows = 2;
constexpr int kNoticeBottomMargin = 60;
// Between notices in a column.
constexpr int kNoticeGap = 10;

} // namespace

// The member is kept as a plain QWidget pointer; the cast gives null both before a dialog is made
// and after it is gone.
AVSettingWidget *OlmoWebEngineBridge::settingsDialog() const
{
    return qobject_cast<AVSettingWidget *>(m_avSetting.data());
}

// True means stop: the four page methods that open a lesson call this first and return at once on
// true. It blocks its caller in a nested event loop while the warning is up, so other page calls
// and signals can run in the meantime.
bool OlmoWebEngineBridge::checkMachine()
{
    // With a lesson window open the lobby is hidden, and so would be the
    // warning, blocking the page's call: the entry is refused as busy anyway.
    if (m_busyState != 0)
        return false;
    tavroGetSysInfo *info = m_collaborators.sysInfo ? m_collaborators.sysInfo : tavroGetSysInfo::instance();
    LessonEntry::MachineFigures figures;
    // A size given by the collaborators wins. The primary screen is asked only when that size is
    // empty, and with no screen at all the figure stays empty.
    figures.screen = m_collaborators.screenSize;
    if (figures.screen.isEmpty() && QGuiApplication::primaryScreen())
        figures.screen = QGuiApplication::primaryScreen()->size();
    figures.totalMemoryMB = info->totalMemoryMB();
    figures.availableMemoryMB = info->availableMemoryMB();
    const QString warning = LessonEntry::machineWarning(figures);
    if (warning.isEmpty())
        return false;

    // The page waits for the answer while events run on: the popup, its web
    // shell and this bridge may all be gone when the loop returns.
    QPointer<PopupWarningWidget> popup = new PopupWarningWidget(QStringLiteral("提示"), warning, QStringLiteral("离开"),
                                                                QStringLiteral("仍要进入"), m_webShell);
    popup->setObjectName(QStringLiteral("machineWarning"));
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    popup->hideCloseButton();
    const QPointer<OlmoWebEngineBridge> self(this);
    bool enter = false;
    QEventLoop loop;
    // The buttons are the reverse of what their signals suggest: OK carries the text for leaving
    // and only ends the loop, while Cancel carries the text for entering anyway and is the one
    // path that sets enter.
    connect(popup, &PopupWarningWidget::sigOkClicked, &loop, &QEventLoop::quit);
    connect(popup, &PopupWarningWidget::sigCancelClicked, &loop, [&loop, &enter] {
        enter = true;
        loop.quit();
    });
    // Gone without an answer: nobody chose to go on, so nothing is entered.
    connect(popup, &QObject::destroyed, &loop, &QEventLoop::quit);
    popup->show();
    loop.exec();
    // Still set when a button was clicked, null when the popup was destroyed first. The loop is
    // the context of the connections, so they end with it and the later deletion cannot reach a
    // loop that no longer exists.
    if (popup)
        popup->deleteLater();
    // Also true when the bridge itself went away during the loop. The callers then return done(),
    // which is static and touches no member. For a click on "enter anyway" with the bridge alive,
    // enter is true and self is set, so the result is false and the entry goes on.
    return !enter || !self;
}

// The mode comes from the room id and the teacher entry from the role. The arguments hold no start
// time, end time or duration, so those stay at the request's defaults, which the record then takes
// over.
QVariant OlmoWebEngineBridge::enterRoom(const QVariant &classCode, const QVariant &lessonNum, const QVariant &schoolId,
                                        const QVariant &userRole, const QVariant &userId, const QVariant &nickName,
                                        const QVariant &roomId, const QVariant &loginName)
{
    if (checkMachine())
        return done();
    TLOG_KEY(QStringLiteral("EnterRoom, classCode: %1, lessonNum: %2, schoolId: %3, userRole: %4, userId: %5, "
                            "nickName: %6, roomId: %7, loginName: %8")
                 .arg(classCode.toString(), lessonNum.toString(), schoolId.toString())
                 .arg(userRole.toInt())
                 .arg(userId.toString(), nickName.toString(), roomId.toString(), loginName.toString()));
    LessonEntry::Request request;
    request.classCode = classCode.toString();
    request.lessonNum = lessonNum.toString();
    request.schoolId = schoolId.toString();
    request.userRole = userRole.toInt();
    request.userId = userId.toString();
    request.nickName = nickName.toString();
    request.roomId = roomId.toString();
    request.loginName = loginName.toString();
    // Calls the private overload with three arguments, where all four page methods meet.
    return enterRoom(request, SessionData::modeForRoomId(request.roomId), request.userRole == SessionData::TeacherRole);
}

QVariant OlmoWebEngineBridge::enterRoomByJson(const QVariant &json)
{
    if (checkMachine())
        return done();
    TLOG_KEY(QStringLiteral("enterRoomByJson, para: %1").arg(json.toString()));
    LessonEntry::Request request;
    // A text that cannot be read as a JSON object ends here: the session record and the uploads
    // are left alone, and the page still gets the empty answer.
    if (!LessonEntry::readJson(json.toString(), &request)) {
        TLOG_ERROR(QStringLiteral("enterRoomByJson: the text is not a JSON object, nothing opens"));
        return done();
    }
    return enterRoom(request, SessionData::modeForRoomId(request.roomId), request.userRole == SessionData::TeacherRole);
}

// A mock class does not depend on its room id for the mode: both mode and teacher role are fixed
// here, and the login name stays empty.
QVariant OlmoWebEngineBridge::createMoke(const QVariant &classCode, const QVariant &lessonNum, const QVariant &schoolId,
                                         const QVariant &userId, const QVariant &nickName, const QVariant &roomId)
{
    if (checkMachine())
        return done();
    TLOG_KEY(QStringLiteral("CreateMoke, classCode: %1, lessonNum: %2, schoolId: %3, userId: %4, nickName: %5, "
                            "roomId: %6")
                 .arg(classCode.toString(), lessonNum.toString(), schoolId.toString(), userId.toString(),
                      nickName.toString(), roomId.toString()));
    LessonEntry::Request request;
    request.classCode = classCode.toString();
    request.lessonNum = lessonNum.toString();
    request.schoolId = schoolId.toString();
    request.userRole = SessionData::TeacherRole;
    request.userId = userId.toString();
    request.nickName = nickName.toString();
    request.roomId = roomId.toString();
    return enterRoom(request, MockClass, true);
}

// The recording room has no room id, so refuseEndingClass lets it pass, and its mode keeps
// serverCallBack from being called.
QVariant OlmoWebEngineBridge::enterRecord(const QVariant &userId, const QVariant &nickName)
{
    if (checkMachine())
        return done();
    LessonEntry::Request request;
    request.userRole = SessionData::TeacherRole;
    request.userId = userId.toString();
    request.nickName = nickName.toString();
    return enterRoom(request, RecordingRoom, true);
}

// Fills the session record and opens the settings dialog; the lesson window itself follows only
// when that dialog is confirmed. Until then m_busyState stays 0, so another entry is still
// accepted, refills the record and uses the same dialog.
QVariant OlmoWebEngineBridge::enterRoom(const LessonEntry::Request &request, int mode, bool teacherEntry)
{
    // This is where a busy entry is answered, as checkMachine lets it pass without a warning. The
    // test must come after that call, because a lesson may have opened while its event loop ran.
    if (m_busyState != 0)
        return QVariant(QString::fromLatin1(kBusyText));
    if (refuseEndingClass(request.roomId))
        return done();
    SessionInfo *info = session();
    SessionData *record = info->data();
    if (record) {
        TLOG_KEY(QStringLiteral("RoomConnection is existed, get it."));
    } else {
        TLOG_KEY(QStringLiteral("RoomConnection is null, create it."));
        record = new SessionData;
    }
    // Uploads pause for the lesson. Closing the settings dialog, a class window's sigUploadRecord
    // or the end of the recording room starts them again.
    if (m_uploadQueue)
        m_uploadQueue->stopTask();

    // An existing record is overwritten in place, so leftovers of the last lesson, such as the
    // channel info, the title note and the seconds left, are emptied one by one. Fields not set
    // here, such as the gender from the login, keep their values.
    record->loginName = request.loginName;
    record->userId = request.userId;
    record->nickName = request.nickName;
    // Any role other than the teacher's is stored as the student's, so the record holds one of
    // these two.
    record->role = request.userRole == SessionData::TeacherRole ? SessionData::TeacherRole : SessionData::StudentRole;
    record->schoolId = request.schoolId;
    record->operationLocked = false;
    record->roomId = request.roomId;
    record->channelInfo.clear();
    record->mode = mode;
    record->roomIdCopy = request.roomId;
    record->titleNote.clear();
    record->classCode = request.classCode;
    record->lessonNum = request.lessonNum;
    record->startTime = request.startTime;
    record->endTime = request.endTime;
    record->classDuration = request.classDuration;
    record->classSecondsLeft.reset();
    record->teacherEntry = teacherEntry;
    nyHttpApi::setUserId(request.userId);
    info->setRoomData(record);

    // Has to follow setRoomData: serverCallBack takes its figures from the session, and a newly
    // made record is not there before.
    if (mode == LiveClass || mode == MockClass)
        serverCallBack();

    TLOG_KEY(QStringLiteral("AVSettingWidget show."));
    if (m_uploadQueue)
        m_uploadQueue->stopTask();
    TLOG_KEY(QStringLiteral("AVSettingWidget show."));
    AVSettingWidget *dialog = settingsDialog();
    // The signals are connected only when the dialog is made. Connecting them again on reuse would
    // run the entry twice for one click.
    if (!dialog) {
        dialog = new AVSettingWidget(false, m_webShell, false, m_collaborators.engine, m_collaborators.devices);
        dialog->setObjectName(QStringLiteral("lessonSettings"));
        m_avSetting = dialog;
        // The mode is read from the session at the click, not captured here, because a later entry
        // may have refilled the record while the dialog stood open. Without a record the class
        // window is chosen.
        connect(dialog, &AVSettingWidget::sigOkClicked, this, [this] {
            if (session()->data() && session()->data()->mode == RecordingRoom)
                onIntoRecordroom();
            else
                onIntoClassroom();
            // Runs inside the dialog's own signal, so the dialog may only be deleted later.
            // Emptying the pointer at once makes an entry that comes before the deletion build a
            // new dialog.
            if (m_avSetting)
                m_avSetting->deleteLater();
            m_avSetting = nullptr;
        });
        connect(dialog, &AVSettingWidget::sigClose, this, &OlmoWebEngineBridge::slotCloseAVSetting);
    }
    // Shares the row's spare width 1 to 20 between its first and third items. If the other items
    // have no stretch and no size limit interferes, 2100 spare pixels split into 100 and 2000.
    if (auto *row = dialog->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"))) {
        row->setStretch(0, 1);
        row->setStretch(2, 20);
    }
    dialog->init();
    if (m_webShell)
        dialog->resize(m_webShell->size());
    dialog->show();
    return done();
}

// The user left the dialog without entering. No lesson window was made and m_busyState was not
// raised, so only the uploads paused by enterRoom need to go on.
void OlmoWebEngineBridge::slotCloseAVSetting()
{
    restartUploadsLater();
    if (m_avSetting)
        m_avSetting->deleteLater();
    m_avSetting = nullptr;
}

void OlmoWebEngineBridge::restartUploadsLater()
{
    if (m_uploadQueue)
        m_uploadQueue->startTask(m_collaborators.uploadRestartDelayMs);
}

// Shows a class window or recording room in place of the lobby, which stays hidden until
// endLessonWindow brings it back.
void OlmoWebEngineBridge::showLessonWindow(QWidget *window)
{
    // With a corner set, each lesson window fills its client's half of the
    // screen, so that the two sit side by side and neither covers the other's
    // controls. Maximised, either would cover both halves.
    const QRect half = windowCornerArea(configuredWindowCorner());
    if (m_webShell) {
        // Moved to the lobby's position first, so that the window maximises on the screen the
        // lobby is on.
        if (half.isEmpty())
            window->move(m_webShell->pos());
        m_webShell->hide();
    }
    if (half.isEmpty()) {
        window->showMaximized();
        return;
    }
    window->setGeometry(half);
    window->show();
}

// The busy state is raised before the window is made, so an entry arriving meanwhile is turned
// away, and it falls back to 0 when no window can be had. A window that still exists is shown
// again without new connections.
void OlmoWebEngineBridge::onIntoClassroom()
{
    m_busyState = 1;
    if (!m_mainWindow) {
        QWidget *window
            = m_collaborators.lessonWindows ? m_collaborators.lessonWindows->createClassWindow(m_penManager) : nullptr;
        if (!window) {
            TLOG_ERROR(QStringLiteral("no class window can be made in this build"));
            m_busyState = 0;
            return;
        }
        m_mainWindow = window;
        // Connected by name because the factory returns a plain QWidget. The window has to declare
        // these signals with exactly these signatures; a mismatch compiles and shows only at run
        // time, as a connection that was not made.
        connect(window, SIGNAL(sigReload()), this, SLOT(onReload()));
        connect(window, SIGNAL(sigClose()), this, SLOT(onDestoryMainWindow()));
        connect(window, SIGNAL(sigUploadRecord(bool)), this, SLOT(onUploadRecord(bool)));
        connect(window, SIGNAL(sigClassOver()), this, SLOT(requestClassOver()));
    }
    TLOG_KEY(QStringLiteral("Enter mainWindow by setting dialog."));
    showLessonWindow(m_mainWindow);
}

// Works like onIntoClassroom with busy state 2, but connects only reload and close. The recording
// room therefore reports no end of class and hands over no files through onUploadRecord.
void OlmoWebEngineBridge::onIntoRecordroom()
{
    m_busyState = 2;
    if (!m_recordRoom) {
        QWidget *room
            = m_collaborators.lessonWindows ? m_collaborators.lessonWindows->createRecordRoom(m_penManager) : nullptr;
        if (!room) {
            TLOG_ERROR(QStringLiteral("no recording room can be made in this build"));
            m_busyState = 0;
            return;
        }
        m_recordRoom = room;
        connect(room, SIGNAL(sigReload()), this, SLOT(onReload()));
        connect(room, SIGNAL(sigClose()), this, SLOT(onDestoryRecordroom()));
    }
    TLOG_KEY(QStringLiteral("Enter RecordRoom by setting dialog."));
    showLessonWindow(m_recordRoom);
}

// Takes the member by reference so that it is emptied here and the next entry makes a new window.
// It is called from the window's own close signal, hence deleteLater. Until the deletion happens,
// the disconnect and the blocked signals keep the old window from running the closing steps a
// second time.
void OlmoWebEngineBridge::endLessonWindow(QPointer<QWidget> &window)
{
    m_busyState = 0;
    if (m_webShell)
        m_webShell->show();
    if (window) {
        disconnect(window, nullptr, this, nullptr);
        window->blockSignals(true);
        window->deleteLater();
    }
    window = nullptr;
}

// Starts no uploads itself; for a class window that is done by onUploadRecord. The window must
// emit sigUploadRecord before sigClose, since endLessonWindow cuts the connection. The log
// uploader is made once and used again for later lessons.
void OlmoWebEngineBridge::onDestoryMainWindow()
{
    TLOG_KEY(QStringLiteral("Destroy mainwindow."));
    endLessonWindow(m_mainWindow);
    if (!m_uploadLog)
        m_uploadLog = new TavroUploadLog;
    m_uploadLog->uploadLogFiles();
}

void OlmoWebEngineBridge::onDestoryRecordroom()
{
    TLOG_KEY(QStringLiteral("Destroy RecordRoom."));
    endLessonWindow(m_recordRoom);
    if (m_webShell)
        m_webShell->update();
    // Needed here because the recording room has no sigUploadRecord connection that would restart
    // the uploads.
    restartUploadsLater();
    if (!m_uploadLog)
        m_uploadLog = new TavroUploadLog;
    m_uploadLog->uploadLogFiles();
}

// Calls the shell's reload by name, so it works only while the shell offers an invokable method of
// that name without arguments. A missing shell or method is logged and nothing else happens.
void OlmoWebEngineBridge::onReload()
{
    if (!m_webShell || !QMetaObject::invokeMethod(m_webShell, "reload"))
        TLOG_ERROR(QStringLiteral("the web shell cannot load its start page again"));
}

// The files are found by the room id in the session record, so this has to run before another
// entry overwrites it. Without a committer or a record no files are added, but the uploads still
// go on.
void OlmoWebEngineBridge::onUploadRecord(bool bOver)
{
    if (m_infoCommitter && session()->data())
        m_infoCommitter->addRoomFiles(session()->data()->roomId, bOver, true);
    restartUploadsLater();
}

// Reports the entry without holding it up: enterRoom goes on to the dialog at once, and the reply
// is only logged. A room id with a hyphen is not reported, so "12-34" returns early while "1234"
// is sent.
void OlmoWebEngineBridge::serverCallBack()
{
    const SessionData *record = session()->data();
    if (!record || record->roomId.contains(QLatin1Char('-')))
        return;
    nyHttpParams params;
    params.addText(QStringLiteral("classCode"), record->classCode)
        .addText(QStringLiteral("lessonNum"), record->lessonNum)
        .addText(QStringLiteral("schoolId"), record->schoolId)
        .addText(QStringLiteral("courseId"), record->roomId)
        .addText(QStringLiteral("sourceType"), QString::number(record->role));
    // The same user id goes out under different names: as teacherEmail for a teacher, as
    // studentCode for a student, who also sends the nickname.
    if (record->isTeacher()) {
        params.addText(QStringLiteral("teacherEmail"), record->userId);
    } else {
        params.addText(QStringLiteral("studentCode"), record->userId)
            .addText(QStringLiteral("studentName"), record->nickName);
    }
    const QString url = ServiceConfig::serviceUrl(ServiceConfig::ServicePath::CourseOperation, QString());
    TLOG_KEY(QStringLiteral("EnterRoom Callback Url: %1").arg(url));
    nyReply *reply = m_http->postJson(url, params);
    // With the bridge as context, the lambda does not run once the bridge is gone. It captures
    // only the reply, which it deletes later because it runs inside that reply's own signal.
    connect(reply, &nyReply::finished, this,
            [reply](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response) {
                reply->deleteLater();
                const QString text = QString::fromUtf8(response.toJson(QJsonDocument::Compact));
                // Success of the request alone is not enough: an answer without a "data" member is
                // logged as the second kind of failure.
                if (!isSuccess)
                    TLOG_ERROR(QStringLiteral("EnterRoom Callback Url failure 1, errorCode = %1, errString = %2, "
                                              "response: %3")
                                   .arg(errCode)
                                   .arg(errString, text));
                else if (!response.object().contains(QLatin1String("data")))
                    TLOG_ERROR(QStringLiteral("EnterRoom Callback Url failure 2, errorCode = %1, errString = %2, "
                                              "response: %3")
                                   .arg(errCode)
                                   .arg(errString, text));
                else
                    TLOG_KEY(QStringLiteral("EnterRoom Callback Url successed, response: %1").arg(text));
            });
}

// Does nothing unless there is a record, its classStatus is 1 and the user is the teacher. The
// seconds left are emptied at every entry, so a value passed on here was set during the current
// lesson.
void OlmoWebEngineBridge::requestClassOver()
{
    const SessionData *record = session()->data();
    if (!record || record->classStatus != 1 || !record->isTeacher())
        return;
    // A class with a planned length is ended by its clock once its grace
    // period is over: an end kept past that belongs to no class that runs.
    // The lesson's times carry no zone: the bound is what is left of the
    // class as its clock counts it from them, never those times read in the
    // machine's zone.
    m_classOver->request(record->roomId, record->userId, record->classSecondsLeft);
}

// An empty room id is let through, as no end can be looked up for it. The refusal holds even
// without a lobby to show the warning on.
bool OlmoWebEngineBridge::refuseEndingClass(const QString &roomId)
{
    // Entered now, the class would be ended under the teacher once the
    // services take its end.
    if (roomId.isEmpty() || !m_classOver->isPending(roomId))
        return false;
    TLOG_KEY(QStringLiteral("room %1 is not entered: the end of its class is on its way to the services").arg(roomId));
    const QString text = QStringLiteral("本节课正在下课，等待服务器确认，暂时无法进入课堂，请稍后再试。");
    // One warning serves all refusals and follows the latest room. After a refusal for room A and
    // then one for room B, the text is set again and only B's end can change it; news of A is
    // ignored.
    m_classEndingRoom = roomId;
    if (m_classEndingWarning)
        m_classEndingWarning->setTips(text);
    else
        m_classEndingWarning = showWarning(QStringLiteral("classEndingWarning"), QStringLiteral("提示"), text);
    return true;
}

// Clearing the room first marks the warning as settled, so a following classEndingWarningGivenUp
// leaves the new text standing until the user answers it.
void OlmoWebEngineBridge::classEndingWarningTaken(const QString &roomId)
{
    if (!m_classEndingWarning || roomId != m_classEndingRoom)
        return;
    TLOG_KEY(QStringLiteral("the services took the end of the class of room %1: the lobby says the class is over")
                 .arg(roomId));
    m_classEndingRoom.clear();
    m_classEndingWarning->setTips(QStringLiteral("本节课程已结束，无法再进入课堂"));
}

// Runs at each change of the pending ends, whichever room it concerns, so it asks whether this
// warning's room is still pending and removes the warning only when it is not.
void OlmoWebEngineBridge::classEndingWarningGivenUp()
{
    if (!m_classEndingWarning || m_classEndingRoom.isEmpty() || m_classOver->isPending(m_classEndingRoom))
        return;
    TLOG_KEY(QStringLiteral("the end of the class of room %1 is no longer on its way: the warning that it is goes")
                 .arg(m_classEndingRoom));
    m_classEndingRoom.clear();
    m_classEndingWarning->deleteLater();
}

QWidget *OlmoWebEngineBridge::classOverNotice() const
{
    return m_classOverNotice.widget;
}

QWidget *OlmoWebEngineBridge::boardChangesNotice() const
{
    return m_boardChangesNotice.widget;
}

// An empty text from the report takes the notice away. Row 0 puts it below the board changes
// notice, which uses row 1.
void OlmoWebEngineBridge::showClassOverNotice()
{
    showNotice(m_classOverNotice, QStringLiteral("classOverNotice"), 0, m_classOver->noticeText(),
               QStringLiteral("class over notice"), QStringLiteral("no end of class is on its way"));
}

void OlmoWebEngineBridge::showBoardChangesNotice()
{
    // The class window's own note tells of its board's changes; what waits
    // once it has closed is told here, as the board told it.
    const bool waiting = m_collaborators.boardChanges && m_collaborators.boardChanges->waitingWithoutBoardCount() > 0;
    showNotice(m_boardChangesNotice, QStringLiteral("boardChangesNotice"), 1,
               waiting ? BoardSaveNote::kWaitingText : QString(), QStringLiteral("board changes notice"),
               QStringLiteral("no board change of a closed class waits"));
}

// The object name serves as the lock: while one such warning stands, further drops add none, and
// once it is deleted the next drop shows a new one.
void OlmoWebEngineBridge::showBoardChangesDropped()
{
    const QString name = QStringLiteral("boardChangesDropped");
    if (!m_webShell || m_webShell->findChild<QWidget *>(name))
        return;
    showWarning(name, QStringLiteral("提示"), BoardSaveNote::kDroppedText);
}

// The text is the notice's whole state: empty means gone, anything else means shown. It is stored
// before the branches, so that even without a lobby a repeated text is recognised and logged only
// once.
void OlmoWebEngineBridge::showNotice(Notice &notice, const QString &name, int row, const QString &text,
                                     const QString &logName, const QString &goneWhy)
{
    // What the notice says changes far less often than it is asked to say
    // it (once for every change a board queue takes).
    const bool changed = text != notice.text;
    notice.text = text;
    PopupInforWidget *widget = notice.widget;
    if (text.isEmpty()) {
        // A notice that is already gone is left alone, so repeated empty texts neither log again
        // nor start another fade.
        if (!changed || !widget)
            return;
        TLOG_KEY(QStringLiteral("%1 gone: %2").arg(logName, goneWhy));
        // Behind another class window the lobby is hidden: nothing to fade.
        if (widget->isVisible())
            widget->fadeOut(false);
        else
            widget->hide();
        return;
    }
    if (!m_webShell) {
        if (changed)
            TLOG_WARN(QStringLiteral("no lobby to show the %1 on: %2").arg(logName, text));
        return;
    }
    // Null before the first text and again if the widget was destroyed, in which case it is simply
    // rebuilt. Whichever notice comes first also makes the column both share.
    if (!widget) {
        // Low in the lobby, where they leave the page's lessons free to click.
        if (!m_notices)
            m_notices = new NoteColumn(m_webShell, kNoticeRows, kNoticeBottomMargin, kNoticeGap);
        widget = new PopupInforWidget(m_webShell, PopupSpinnerBesideText, true, false);
        widget->setObjectName(name);
        // Readable over every dialog of the lobby, and in the way of none;
        // its spinner turns without the lobby's window being drawn again.
        m_notices->add(widget, row);
        notice.widget = widget;
    }
    if (changed)
        TLOG_KEY(QStringLiteral("%1: %2").arg(logName, text));
    // Done for an unchanged text too, so that a widget rebuilt in the meantime still gets its
    // words and is shown.
    widget->setText(text);
    widget->show();
}

// Opens a separate warning for each refusal, as each names its own room.
void OlmoWebEngineBridge::showClassOverRefused(const QString &roomId)
{
    showWarning(QStringLiteral("classOverRefused"), QStringLiteral("下课失败"),
                QStringLiteral("服务器未接受教室%1的下课请求，课程可能仍在进行，请联系教务确认课程状态。").arg(roomId));
}

// Returns at once, unlike the machine warning, which waits for its answer. The popup deletes
// itself when confirmed or closed, so a caller that keeps the result must hold it in a QPointer,
// as m_classEndingWarning does.
PopupWarningWidget *OlmoWebEngineBridge::showWarning(const QString &name, const QString &title, const QString &text)
{
    if (!m_webShell)
        return nullptr;
    auto *popup = new PopupWarningWidget(title, text, QStringLiteral("确定"), m_webShell);
    popup->setObjectName(name);
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    connect(popup, &PopupWarningWidget::sigOkClicked, popup, &QObject::deleteLater);
    connect(popup, &PopupWarningWidget::sigClosed, popup, &QObject::deleteLater);
    popup->show();
    popup->raise();
    return popup;
}
