/*
 * Records the screen in segments, each an MP4 file written by one ffmpeg process. Commands come in
 * through a local server: "config" only stores values, "start" checks them and launches ffmpeg,
 * and "stop" ends it and waits for the file. The process pointer is the state: while it is set a
 * segment runs, and no second one can start. Progress lines on ffmpeg's stdout tell whether a
 * frame was written, and failures go back to the client as "recordFailed".
 */
#include "screenrecorder.h"

#include "jsonreader.h"
#include "jsonwriter.h"
#include "localclientwrapper.h"
#include "localserverwrapper.h"
#include "recorderlink.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

// For a killed ffmpeg to be gone.
constexpr int kKillWaitMs = 10000;
// Upper limits for startSegment: a side of 16384 or a rate of 120 still passes, one more is
// refused.
constexpr int kLargestSide = 16384;
constexpr int kLargestFps = 120;

// Broken base64 gives an empty string instead of a partly decoded path, and startSegment refuses
// an empty path.
QString fromBase64(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

ScreenRecorder::ScreenRecorder(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_server(new LocalServerWrapper(this))
    , m_reports(new LocalClientWrapper(this))
{
    connect(m_server, &LocalServerWrapper::signal_recvdata, this, &ScreenRecorder::onCommand);
}

// QObject deletes the children only after this body, so the process and the report client can
// still be used here.
ScreenRecorder::~ScreenRecorder()
{
    stopSegment();
}

bool ScreenRecorder::listen()
{
    return m_server->startServer(m_options.serverName);
}

// Commands run one after another on this thread, and a stop blocks it until the segment is closed;
// a start sent right behind it therefore finds no segment running. An unknown command is only
// logged.
void ScreenRecorder::onCommand(const QString &text)
{
    JsonReader reader(text);
    const QString command = reader.getString(QStringLiteral("command"));
    qInfo().noquote() << "command" << command;
    if (command == QLatin1String("config"))
        configure(text);
    else if (command == QLatin1String("start"))
        startSegment();
    else if (command == QLatin1String("stop"))
        stopSegment();
}

// Nothing is checked here, and a running segment keeps its arguments: new values count from the
// next start. Absent numbers become 0, which the range checks there refuse.
void ScreenRecorder::configure(const QString &text)
{
    JsonReader reader(text);
    m_videoPath = fromBase64(reader.getString(QStringLiteral("videoPath")));
    m_winID = reader.getInt(QStringLiteral("winID"), 0);
    m_x = reader.getInt(QStringLiteral("x"), 0);
    m_y = reader.getInt(QStringLiteral("y"), 0);
    m_width = reader.getInt(QStringLiteral("width"), 0);
    m_height = reader.getInt(QStringLiteral("height"), 0);
    m_outputWidth = reader.getInt(QStringLiteral("outputWidth"), 0);
    m_outputHeight = reader.getInt(QStringLiteral("outputHeight"), 0);
    m_fps = reader.getInt(QStringLiteral("fps"), 0);
}

// Gives the input half of the command line. ffmpeg applies options to the input that follows them,
// so the rate, size and window must stand before "-i".
QStringList ScreenRecorder::captureArguments() const
{
    const QString size = QStringLiteral("%1x%2").arg(m_width).arg(m_height);
    // For 640 by 480 at 25 frames the source reads "testsrc=size=640x480:rate=25".
    if (m_options.testSource)
        return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(m_fps)};
    const QString display = qEnvironmentVariable("DISPLAY");
    // A window is captured by its id, so the region's place and size are not used.
    if (m_winID != 0)
        return {QStringLiteral("-f"),         QStringLiteral("x11grab"),
                QStringLiteral("-framerate"), QString::number(m_fps),
                QStringLiteral("-window_id"), QString::number(m_winID),
                QStringLiteral("-i"),         display};
    // The offset belongs to the display name: DISPLAY ":0" with x 100 and y 50 gives ":0+100,50".
    return {QStringLiteral("-f"),          QStringLiteral("x11grab"),
            QStringLiteral("-framerate"),  QString::number(m_fps),
            QStringLiteral("-video_size"), size,
            QStringLiteral("-i"),          QStringLiteral("%1+%2,%3").arg(display).arg(m_x).arg(m_y)};
}

void ScreenRecorder::startSegment()
{
    // A repeated start leaves the running segment as it is and reports nothing.
    if (m_ffmpeg)
        return;
    // Width and height matter only when no window is given.
    const bool regionOk = m_winID != 0 || (inRange(m_width, 2, kLargestSide) && inRange(m_height, 2, kLargestSide));
    if (m_videoPath.isEmpty() || !regionOk || !inRange(m_fps, 1, kLargestFps)
        || !inRange(m_outputWidth, 2, kLargestSide) || !inRange(m_outputHeight, 2, kLargestSide)) {
        reportFailure(QStringLiteral("no usable configuration"));
        return;
    }
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(m_videoPath)) {
        reportFailure(QStringLiteral("cannot make the video folder"));
        return;
    }
    // Named like the class videos: the rest after "@" keeps segment names apart.
    m_segmentFile = QDir(m_videoPath)
                        .filePath(QStringLiteral("%1@%2.mp4")
                                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                                      .arg(++m_segments));
    // Only errors reach stderr, and stdout is left to the progress lines that readProgress parses.
    QStringList arguments {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error")};
    // Progress on stdout tells when the first frame is in the file.
    arguments << QStringLiteral("-nostats") << QStringLiteral("-progress") << QStringLiteral("pipe:1");
    arguments << captureArguments();
    // Scales to the output size whatever was captured. "-y" overwrites without asking; a question
    // would wait on stdin, where nothing but the "q" of a stop is written.
    arguments << QStringLiteral("-vf")
              << QStringLiteral("scale=%1:%2,format=yuv420p").arg(m_outputWidth).arg(m_outputHeight)
              << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("ultrafast") << QStringLiteral("-y") << m_segmentFile;
    m_ffmpeg = new QProcess(this);
    // ffmpeg's errors go to the recorder's own stderr, while stdout stays readable here.
    m_ffmpeg->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both flags belong to one segment and are reset before the process can send a signal.
    m_stopping = false;
    m_segmentHasFrames = false;
    connect(m_ffmpeg, &QProcess::readyReadStandardOutput, this, &ScreenRecorder::readProgress);
    connect(m_ffmpeg, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                if (!m_stopping && (status != QProcess::NormalExit || exitCode != 0))
                    reportFailure(QStringLiteral("ffmpeg ended with %1").arg(exitCode));
                // During a stop, stopSegment still needs the process for its exit code and deletes
                // it itself. Otherwise the pointer is cleared here, so that a later start works;
                // deletion is put off because the process is still emitting this signal.
                if (!m_stopping) {
                    m_ffmpeg->deleteLater();
                    m_ffmpeg = nullptr;
                }
            });
    m_ffmpeg->start(m_options.ffmpeg, arguments);
    // A program that cannot be launched never emits finished, so the clean-up above would not run.
    if (!m_ffmpeg->waitForStarted()) {
        reportFailure(QStringLiteral("ffmpeg did not start: %1").arg(m_ffmpeg->errorString()));
        m_ffmpeg->deleteLater();
        m_ffmpeg = nullptr;
    }
}

// Waits in up to three steps: for the first frame, for the end after "q", and for a killed
// process. With stuckAfterMs at 2000 the longest stop is about 2 + 2 + 10 = 14 s.
void ScreenRecorder::stopSegment()
{
    if (!m_ffmpeg)
        return;
    // Set before any wait, since finished can be emitted inside one and must then leave the
    // process alone.
    m_stopping = true;
    // A "q" before the first frame leaves a file without a video stream,
    // which would spoil the merge of the whole lesson: a stop right after a
    // start waits for that frame as long as a busy machine holds it up.
    QElapsedTimer waited;
    waited.start();
    while (!m_segmentHasFrames && m_ffmpeg->state() == QProcess::Running && waited.elapsed() < m_options.stuckAfterMs) {
        // Short waits let the loop notice a process that ended or the time running out.
        m_ffmpeg->waitForReadyRead(100);
        readProgress();
    }
    // "q" has ffmpeg write the file's index, so the segment plays.
    m_ffmpeg->write("q");
    QString fault;
    // A process that does not end is killed, and its file counts as unusable.
    if (!m_ffmpeg->waitForFinished(m_options.stuckAfterMs)) {
        m_ffmpeg->kill();
        m_ffmpeg->waitForFinished(kKillWaitMs);
        fault = QStringLiteral("ffmpeg did not finish the segment");
    } else if (m_ffmpeg->exitStatus() != QProcess::NormalExit || m_ffmpeg->exitCode() != 0) {
        fault = QStringLiteral("ffmpeg ended with %1").arg(m_ffmpeg->exitCode());
    } else {
        readProgress(); // the last report counts the frames flushed at the end
        if (!m_segmentHasFrames)
            fault = QStringLiteral("no frame within %1 ms").arg(m_options.stuckAfterMs);
    }
    delete m_ffmpeg;
    // Lets the next start through.
    m_ffmpeg = nullptr;
    if (!fault.isEmpty()) {
        // Left in the folder, a segment that does not play would spoil the merge.
        QFile::remove(m_segmentFile);
        // Sent after the file is removed, so the client hears of it once the folder is in order.
        reportFailure(fault + QStringLiteral(", segment dropped"));
    }
}

// Takes complete lines only; half a line stays buffered until its rest arrives. The flag is only
// ever set here, so calling this again is no problem.
void ScreenRecorder::readProgress()
{
    while (m_ffmpeg && m_ffmpeg->canReadLine()) {
        const QByteArray line = m_ffmpeg->readLine().trimmed();
        // "frame=12" leaves "12" after the six characters and sets the flag; "frame=0" does not.
        if (line.startsWith("frame=") && line.mid(6).toLongLong() > 0)
            m_segmentHasFrames = true;
    }
}

void ScreenRecorder::reportFailure(const QString &reason)
{
    qWarning().noquote() << "recording failed:" << reason;
    JsonWriter writer;
    writer.insertString(QStringLiteral("command"), QStringLiteral("recordFailed"));
    // Base64 is plain ASCII, so any UTF-8 text in the reason survives the Latin-1 conversion.
    writer.insertString(QStringLiteral("errorString"), QString::fromLatin1(reason.toUtf8().toBase64()));
    m_reports->sendDataToServer(recorderReplyServerName(m_options.serverName), writer.toJsonString());
}
