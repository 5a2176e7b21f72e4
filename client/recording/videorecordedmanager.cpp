/*
 * Joins the segments of a recording into one file by running ffmpeg as a child process.
 * stopVideoRecorde lists the segments, writes their names to a list file and starts the process;
 * the result comes later, through onFinished or onErrorOccurred. The segment folder is the shared
 * state: it holds the segments, the recorded time and the list, and a successful merge removes it
 * whole. A failed merge leaves it in place, so the merge can be asked for again.
 */
#include "videorecordedmanager.h"

#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "util/commonutils.h"
#include "util/fileutils.h"
#include "videomergeprocess.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QString recordTimeFile = QStringLiteral("recirdetimer");
const QString listFile = QStringLiteral("filelist");

// A line break or other control character would end the list's entry early.
bool hasControlCharacter(const QString &name)
{
    for (const QChar c : name) {
        // This category covers more than line breaks: tabs, DEL and U+0080 to U+009F count too.
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Works on its own copy and swaps characters one for one, so a name with a line break still makes
// a single log line: "a", line break, "b.mp4" becomes "a?b.mp4".
QString printable(QString name)
{
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return name;
}

// One entry of ffmpeg's concat list. "./" keeps a name with a colon from
// reading as a protocol; a quote is closed, escaped and reopened.
QString listEntry(const QString &name)
{
    QString quoted = name;
    // The name it's.mp4 ends up as file './it'\''s.mp4' in the list.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("file './%1'\n").arg(quoted);
}

} // namespace

VideoRecordedManager *VideoRecordedManager::instance()
{
    static VideoRecordedManager manager;
    return &manager;
}

// An empty ffmpeg is looked up once, here, while an empty segment folder is stored empty and
// resolved by tempPath at each call.
VideoRecordedManager::VideoRecordedManager(const QString &segmentFolder, const QString &ffmpeg, QObject *parent)
    : QObject(parent)
    , m_segmentFolder(segmentFolder)
    , m_process(new VideoMergeProcess(
          this,
          ffmpeg.isEmpty() ? userSettingText(QStringLiteral("Record"), QStringLiteral("ffmpeg"), QString()) : ffmpeg))
    , m_renameWait([](int ms) { waitWithEvents(ms); })
{
    // A queued connection can carry the enum only once it is registered, under the name the signal
    // spells.
    qRegisterMetaType<VideoRecorded::errorstatus>("VideoRecorded::errorstatus");
    connect(m_process, &ProcessBase::sigStarted, this, &VideoRecordedManager::onStarted);
    connect(m_process, &ProcessBase::sigReadyRead, this, &VideoRecordedManager::onReadyRead);
    connect(m_process, &ProcessBase::sigFinished, this, &VideoRecordedManager::onFinished);
    connect(m_process, &ProcessBase::sigStateChanged, this, &VideoRecordedManager::onStateChanged);
    connect(m_process, &ProcessBase::sigErrorOccurred, this, &VideoRecordedManager::onErrorOccurred);
}

// The merge process, a child, ends a running ffmpeg quietly as it goes.
VideoRecordedManager::~VideoRecordedManager() = default;

QString VideoRecordedManager::tempPath() const
{
    // Callers append file names directly, so "/a/b" has to become "/a/b/".
    if (!m_segmentFolder.isEmpty())
        return m_segmentFolder.endsWith(QLatin1Char('/')) ? m_segmentFolder : m_segmentFolder + QLatin1Char('/');
    return QStringLiteral("%1/%2").arg(userDir(), QStringLiteral("videorecord/temp/"));
}

bool VideoRecordedManager::prepareRecordFolder(bool keepSegments)
{
    if (!keepSegments)
        removeAllTempVideo();
    // Needed even when segments are kept: onFinished removes the folder after a merge, and
    // writeRecordTime cannot create its file without it.
    return ensureDir(tempPath(), true);
}

void VideoRecordedManager::removeAllTempVideo()
{
    TLOG_INFO(QStringLiteral("delAllEntries."));
    // The recorded time lies in the same folder, so it goes too and readRecordTime answers 0
    // afterwards.
    clearDir(tempPath());
}

// A missing file, an unreadable one and text that is no number all give 0, so callers cannot tell
// them from a recorded time of zero. Surrounding white space is allowed: "125" with a line break
// reads as 125.
qint64 VideoRecordedManager::readRecordTime() const
{
    QFile file(tempPath() + recordTimeFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 seconds = QString::fromUtf8(file.readAll()).trimmed().toLongLong(&ok);
    return ok ? seconds : 0;
}

void VideoRecordedManager::writeRecordTime(qint64 seconds)
{
    // QSaveFile writes beside the target and replaces it at commit, so a client killed halfway
    // leaves the earlier time whole.
    QSaveFile file(tempPath() + recordTimeFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(seconds));
    if (!file.commit())
        TLOG_ERROR(QStringLiteral("recorded time not saved: %1").arg(file.errorString()));
}

QStringList VideoRecordedManager::listSegments() const
{
    // QDir::Time alone puts the newest first; Reversed makes it the order of recording, by
    // modification time. The filters keep the time file and the list out of the merge.
    return QDir(tempPath())
        .entryList({QStringLiteral("*.mp4"), QStringLiteral("*.flv")}, QDir::Files | QDir::Readable,
                   QDir::Time | QDir::Reversed);
}

bool VideoRecordedManager::renameSegment(const QString &name)
{
    QString newName = name;
    newName.replace(QLatin1Char('@'), QLatin1Char('-'));
    QDir folder(tempPath());
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
        if (folder.rename(name, newName))
            return true;
        // There is no wait after the last attempt: 20 attempts make 19 waits, about 19 seconds at
        // most. The default wait processes events, so other slots can run in the middle of this
        // loop.
        if (attempt < kRenameAttempts)
            m_renameWait(kRenameWaitMs);
    }
    TLOG_ACTION(QStringLiteral("stop video recorde error : rename %1 to %2 failed.").arg(name, newName));
    return false;
}

QStringList VideoRecordedManager::getVideoFilesList()
{
    const QDir folder(tempPath());
    if (!folder.exists()) {
        TLOG_ACTION(QStringLiteral("stop video recorde error : dir = %1 is not exists.").arg(folder.absolutePath()));
        emit sigStopVideoMerage(false, VideoRecorded::FolderMissing);
        return {};
    }
    for (const QString &name : listSegments()) {
        // One segment that cannot be renamed ends the whole request. Those renamed before it keep
        // their new names, and a later request passes over them.
        if (name.contains(QLatin1Char('@')) && !renameSegment(name)) {
            emit sigStopVideoMerage(false, VideoRecorded::RenameFailed);
            return {};
        }
    }
    QStringList names;
    // Listed again because the first list still holds the names with "@". A rename leaves the
    // modification time alone, so the order stands.
    for (const QString &name : listSegments()) {
        if (hasControlCharacter(name))
            TLOG_ERROR(QStringLiteral("stop video recorde: segment %1 skipped, its name has a control character")
                           .arg(printable(name)));
        else
            names << name;
    }
    // Reached both when the folder has no segments and when each one was skipped above.
    if (names.isEmpty()) {
        TLOG_ACTION(QStringLiteral("stop video recorde error : dir = %1 is not file.").arg(folder.absolutePath()));
        emit sigStopVideoMerage(false, VideoRecorded::NoVideoFiles);
    }
    return names;
}

QString VideoRecordedManager::saveFilesToLoacl(const QStringList &names)
{
    QString text;
    for (const QString &name : names)
        text += listEntry(name);
    TLOG_ACTION(text);
    // ffmpeg resolves relative entries against the list's own folder, so the list has to lie
    // beside the segments.
    const QString path = tempPath() + listFile;
    if (!saveDataToFile(path, text))
        TLOG_ERROR(QStringLiteral("segment list not written: %1").arg(path));
    return path;
}

// Returns once the process has been told to start; callers learn the result from
// sigStopVideoMerage. The output path must lie outside the segment folder, which is removed after
// a successful merge.
void VideoRecordedManager::stopVideoRecorde(const QString &outputPath)
{
    const QStringList names = getVideoFilesList();
    // The failure has been signalled already; another signal here would give one request two
    // results.
    if (names.isEmpty())
        return;
    m_process->setListFile(saveFilesToLoacl(names));
    m_process->setOutputFile(outputPath);
    m_process->startProcess();
    QString arguments;
    for (const QString &argument : m_process->arguments())
        arguments += argument + QStringLiteral("   ");
    TLOG_ACTION(QStringLiteral("startProcess cmd = %1,params = %2").arg(m_process->program(), arguments));
}

void VideoRecordedManager::onStarted()
{
    // A start that fails gives sigStopVideoMerage without this signal before it.
    emit sigStartVideoMerge();
}

void VideoRecordedManager::onReadyRead(const QString &data)
{
    TLOG_INFO(data);
}

void VideoRecordedManager::onFinished(int exitCode, QProcess::ExitStatus status)
{
    TLOG_ACTION(QStringLiteral("VideoMergeProcess finish exitCode = %1,status = %2").arg(exitCode).arg(status));
    // A crashed ffmpeg may report any code: its output is not to be trusted,
    // so the segments stay.
    if (status == QProcess::CrashExit) {
        emit sigStopVideoMerage(false, VideoRecorded::MergeCrashed);
        return;
    }
    if (exitCode != 0) {
        emit sigStopVideoMerage(false, VideoRecorded::MergeFailed);
        return;
    }
    // Removed before the signal goes out, so a listener finds the segments and the recorded time
    // gone. prepareRecordFolder has to run before the next recording.
    removeDir(tempPath());
    emit sigStopVideoMerage(true, VideoRecorded::MergeSucceeded);
}

void VideoRecordedManager::onStateChanged(QProcess::ProcessState state)
{
    TLOG_INFO(QStringLiteral("VideoMergeProcess Status = %1").arg(state));
}

void VideoRecordedManager::onErrorOccurred(QProcess::ProcessError error)
{
    // QProcess reports a crash as an error and as a finish, so here it is only logged and
    // onFinished gives its result.
    TLOG_INFO(QStringLiteral("VideoMergeProcess Error = %1").arg(error));
    // No finish follows a failed start; the room waits for a result.
    if (error == QProcess::FailedToStart)
        emit sigStopVideoMerage(false, VideoRecorded::MergeFailed);
}
