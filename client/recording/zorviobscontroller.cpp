/*
 * Drives a separate recorder program with JSON commands over a local link and hears its reports on
 * a server of its own. Both config forms store their values and send them at once; startRecord
 * checks the remembered error and the output folder before it probes the recorder. Failure
 * reports, a missing folder and repeated failed probes all meet in setZorviOBSError, which stores
 * the code, stops listening and announces it. Without a link the config, start and stop calls end
 * after their log line, so setLink has to come first for anything to be sent.
 */
#include "zorviobscontroller.h"

#include "jsonreader.h"
#include "jsonwriter.h"
#include "localclientwrapper.h"
#include "localserverwrapper.h"
#include "log/tavrolog.h"
#include "recorderlink.h"
#include "util/fileutils.h"

#include <QDir>
#include <QTimer>

namespace {

// The result is plain ASCII whatever the text holds: "ab" becomes "YWI=". The recorder has to
// decode these fields, while numbers go out as they are.
QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString command(const QString &name)
{
    JsonWriter writer;
    writer.insertString(QStringLiteral("command"), name);
    return writer.toJsonString();
}

} // namespace

ZorviOBSController *ZorviOBSController::instance()
{
    static ZorviOBSController controller;
    return &controller;
}

ZorviOBSController::ZorviOBSController(QObject *parent)
    : LessonRecorder(parent)
{ }

ZorviOBSController::~ZorviOBSController()
{
    // Set first so that stopRecord does not log: the static instance is destroyed at program exit,
    // when the log may be gone already.
    m_destroying = true;
    teardown();
    // With a link set this still sends a stop through it, so the link must outlive the controller
    // or be taken away with setLink(nullptr) before.
    stopRecord();
}

void ZorviOBSController::setLink(LocalClientWrapper *link, const QString &serverName, int watchdogIntervalMs)
{
    // The old server goes before the new one starts, as both may use the same reply name.
    teardown();
    delete m_watchdog;
    m_watchdog = nullptr;
    m_link = link;
    m_serverName = serverName;
    if (!m_link)
        return;
    m_linkObject = new LocalServerWrapper(this);
    connect(m_linkObject, &LocalServerWrapper::signal_recvdata, this, &ZorviOBSController::onRecvData);
    // A server that does not start is only logged: commands still go out and the watchdog still
    // runs, but failure reports are not heard.
    if (!m_linkObject->startServer(recorderReplyServerName(serverName)))
        TLOG_ERROR(QStringLiteral("[vqobs] ZorviOBSController: cannot hear the recorder's reports"));
    if (watchdogIntervalMs > 0) {
        m_watchdog = new QTimer(this);
        connect(m_watchdog, &QTimer::timeout, this, &ZorviOBSController::onTimeOut);
        m_watchdog->start(watchdogIntervalMs);
    }
}

void ZorviOBSController::setProbeLimits(int startSec, int watchdogSec)
{
    m_startProbeSec = startSec;
    m_watchdogProbeSec = watchdogSec;
}

void ZorviOBSController::config(const QString &roomID, const QString &videoPath, int desktopID, int x, int y, int width,
                                int height, int outputWidth, int outputHeight, int fps, const QString &micId,
                                const QString &speakerId)
{
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::config, roomID = %1, videoPath = %2, desktopID = %3, x = %4, "
                            "y = %5, width = %6, height = %7, outputWidth = %8, outputHeight = %9, fps = %10, "
                            "micId = %11, speakerId = %12")
                 .arg(roomID, videoPath)
                 .arg(desktopID)
                 .arg(x)
                 .arg(y)
                 .arg(width)
                 .arg(height)
                 .arg(outputWidth)
                 .arg(outputHeight)
                 .arg(fps)
                 .arg(micId, speakerId));
    if (!m_link)
        return;
    storeOutput(roomID, videoPath, outputWidth, outputHeight, fps, micId, speakerId);
    m_desktopID = desktopID;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // sendConfig picks the form by this value; a window left from an earlier call would win over
    // the region just stored.
    m_winID = 0;
    sendConfig();
}

void ZorviOBSController::config(const QString &roomID, const QString &videoPath, int winID, int outputWidth,
                                int outputHeight, int fps, const QString &micId, const QString &speakerId)
{
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::config, roomID = %1, videoPath = %2, hwnd = %3, "
                            "outputWidth = %4, outputHeight = %5, fps = %6, micId = %7, speakerId = %8")
                 .arg(roomID, videoPath)
                 .arg(winID)
                 .arg(outputWidth)
                 .arg(outputHeight)
                 .arg(fps)
                 .arg(micId, speakerId));
    if (!m_link)
        return;
    storeOutput(roomID, videoPath, outputWidth, outputHeight, fps, micId, speakerId);
    // The region fields keep their earlier values but are not sent while winID is nonzero. A winID
    // of 0 makes sendConfig send that stored region instead.
    m_winID = winID;
    sendConfig();
}

void ZorviOBSController::storeOutput(const QString &roomID, const QString &videoPath, int outputWidth, int outputHeight,
                                     int fps, const QString &micId, const QString &speakerId)
{
    m_roomID = roomID;
    m_videoPath = videoPath;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    m_fps = fps;
    m_micId = micId;
    m_speakerId = speakerId;
}

void ZorviOBSController::sendConfig()
{
    // A failure here is not reported; startRecord tests the folder again and turns it into
    // VideoFolderMissing.
    ensureDir(QDir(m_videoPath).absolutePath(), true);
    JsonWriter writer;
    writer.insertString(QStringLiteral("command"), QStringLiteral("config"));
    writer.insertString(QStringLiteral("roomID"), base64(m_roomID));
    writer.insertString(QStringLiteral("videoPath"), base64(m_videoPath));
    // A message carries either a window or a desktop region, so the recorder never has to choose
    // between them.
    if (m_winID != 0) {
        writer.insertInt(QStringLiteral("winID"), m_winID);
    } else {
        writer.insertInt(QStringLiteral("desktopID"), m_desktopID);
        writer.insertInt(QStringLiteral("x"), m_x);
        writer.insertInt(QStringLiteral("y"), m_y);
        writer.insertInt(QStringLiteral("width"), m_width);
        writer.insertInt(QStringLiteral("height"), m_height);
    }
    writer.insertInt(QStringLiteral("outputWidth"), m_outputWidth);
    writer.insertInt(QStringLiteral("outputHeight"), m_outputHeight);
    writer.insertInt(QStringLiteral("fps"), m_fps);
    writer.insertString(QStringLiteral("micId"), base64(m_micId));
    writer.insertString(QStringLiteral("speakerId"), base64(m_speakerId));
    send(writer.toJsonString());
}

// Does not test the link: callers do so before they come here.
void ZorviOBSController::send(const QString &text)
{
    m_link->sendDataToServer(m_serverName, text);
}

bool ZorviOBSController::startRecord()
{
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::startRecord"));
    if (!m_link)
        return false;
    // A start already sent is answered with true and not sent twice, until stopRecord clears the
    // flag.
    if (!m_needReconfig && m_startSent)
        return true;
    // The code stays after the failure that set it, so starts that get this far are refused until
    // setZorviOBSError(NoError). The signal is repeated here because setZorviOBSError announces
    // only a change.
    if (m_errorCode != NoError) {
        TLOG_ERROR(QStringLiteral("[vqobs] ZorviOBSController::startRecord: vqobs error, can not start record"));
        emit signal_startRecordFailed(m_errorCode);
        return false;
    }
    if (!ensureDir(m_videoPath, true) || !QDir(m_videoPath).exists()) {
        TLOG_ERROR(QStringLiteral("[vqobs] video path not exists, OBS can not start record!"));
        // This emits the failure signal itself: the code was NoError up to here, so it counts as a
        // change.
        setZorviOBSError(VideoFolderMissing);
        return false;
    }
    if (m_link->testConnect(m_serverName, m_startProbeSec)) {
        send(command(QStringLiteral("start")));
        m_startSent = true;
        m_startPending = false;
    } else {
        // The two flags are never both true: sent is (true, false), pending is (false, true) and
        // stopped leaves both false. The return value does not tell sent from pending.
        m_startSent = false;
        m_startPending = true;
    }
    return true;
}

void ZorviOBSController::stopRecord()
{
    if (!m_destroying)
        TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::stopRecord"));
    if (!m_link)
        return;
    // Goes out without a probe and whether or not a start was sent; it also drops a pending start.
    send(command(QStringLiteral("stop")));
    m_startSent = false;
    m_startPending = false;
}

void ZorviOBSController::startOBS()
{
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::startOBS, AppCode = %1").arg(kApplicationCode));
    TLOG_WARN(QStringLiteral("[vqobs] ZorviOBSController::startOBS: App is student client, need not start obs!"));
}

// A repeat of the current code does nothing, so a failure reported again is not announced again.
// Any change, even back to NoError, ends the listening, and only setLink begins it anew.
void ZorviOBSController::setZorviOBSError(int code)
{
    if (code == m_errorCode)
        return;
    teardown();
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::setZorviOBSError: oldErrorCode = %1, newErrorCode = %2")
                 .arg(m_errorCode)
                 .arg(code));
    // Stored before the signal, so a listener that asks for errorCode() gets the new code.
    m_errorCode = code;
    if (code != NoError)
        emit signal_startRecordFailed(code);
}

// The recorder's reports stop being heard; the link itself stays, so a later
// stop still reaches the recorder.
void ZorviOBSController::teardown()
{
    // The QPointer turns null with the delete, so another teardown finds nothing to delete.
    delete m_linkObject;
}

void ZorviOBSController::onRecvData(const QString &data)
{
    // Pings are dropped before the log line, which would otherwise repeat with each of them.
    if (data.isEmpty() || data == QLatin1String("ping"))
        return;
    JsonReader reader(data);
    const QString name = reader.getString(QStringLiteral("command"));
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::onRecvData: data = %1").arg(data));
    if (name != QLatin1String("recordFailed"))
        return;
    const QByteArray encoded = reader.getString(QStringLiteral("errorString")).toLatin1();
    // Without the abort option Qt skips characters that are not Base64 and returns whatever the
    // rest decodes to.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        TLOG_ERROR(QStringLiteral("[vqobs] ZorviOBSController::onRecvData: errorString is not Base64"));
    TLOG_KEY(QStringLiteral("[vqobs] ZorviOBSController::onRecvData: recordFailed, errorString = %1")
                 .arg(decoded ? QString::fromUtf8(*decoded) : QString()));
    // The text serves the log only: a report whose text cannot be decoded still counts as a
    // failure.
    setZorviOBSError(RecorderFailed);
}

void ZorviOBSController::onTimeOut()
{
    if (m_link && m_link->testConnect(m_serverName, m_watchdogProbeSec)) {
        // Only failures in a row count, so one answer starts the count over. An error code already
        // set stays.
        m_probeFailures = 0;
        if (m_needReconfig) {
            m_link->reset();
            sendConfig();
            if (m_startSent != m_startPending)
                startRecord();
            m_needReconfig = false;
        }
        return;
    }
    ++m_probeFailures;
    // With 4 launch attempts, failures 1 to 4 call startOBS and the fifth reports
    // RecorderUnreachable. The timer runs on, but later failures bring the same code, which
    // setZorviOBSError ignores.
    if (m_probeFailures <= kLaunchAttempts) {
        startOBS();
        return;
    }
    TLOG_ERROR(
        QStringLiteral("[vqobs] ZorviOBSController::onTimeOut: start obs failed, retry time: %1").arg(m_probeFailures));
    // Put off to a later turn of the event loop, so the teardown and the listeners run outside
    // this handler. With this as context, the call is dropped if the controller is destroyed
    // first.
    QTimer::singleShot(1, this, [this] { setZorviOBSError(RecorderUnreachable); });
}
