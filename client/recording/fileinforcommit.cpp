/*
 * Works through a list of video records one at a time, driven by a timer. slotTimeout picks a
 * record and stops the timer; the class query or the registration then runs, and its answer comes
 * back through slotCourseState or commiteFileInforResult, which find the record by m_currentIndex.
 * m_running is true from the pick until rest, or a successful registration, starts the timer
 * again. Records are only appended, so the index and the record pointers stay good while an answer
 * is awaited.
 */
#include "fileinforcommit.h"

#include "copyfilethread.h"
#include "coursevideoname.h"
#include "filecopy.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "openfileprobe.h"
#include "requestcoursestate.h"
#include "session/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// The service's answer to a video it has registered before.
constexpr int kAlreadyRegistered = 30001;

// FileInforRecord::path joins folder and name with nothing between, so "/videos" has to become
// "/videos/" here.
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Fills in the defaults on a copy, because m_options is const and has to be complete when it is
// initialised.
FileInforCommit::Options completed(FileInforCommit::Options options)
{
    if (options.workDir.isEmpty())
        options.workDir = QDir::currentPath();
    options.videoDir = withSlash(options.videoDir.isEmpty() ? videoDir() : options.videoDir);
    return options;
}

} // namespace

FileInforCommit::FileInforCommit(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(completed(options))
    , m_infoTimer(new QTimer(this))
    , m_http(new TavroHttp(this))
{
    // With nothing to move, the video folder is queued at once and no thread is made. Otherwise
    // queueing waits for the thread's finished signal, which is connected before start so that a
    // quick copy cannot be missed.
    if (listVideos(m_options.workDir, false, CourseVideoName::videoFilter()).isEmpty()) {
        copyFileFinished();
    } else {
        m_copyThread = std::make_unique<CopyFileThread>(m_options.workDir, m_options.videoDir, m_options.probe);
        connect(m_copyThread.get(), &QThread::finished, this, &FileInforCommit::copyFileFinished);
        m_copyThread->start();
    }
    connect(m_infoTimer, &QTimer::timeout, this, &FileInforCommit::slotTimeout);
    m_infoTimer->start(m_options.tickMs);
}

FileInforCommit::~FileInforCommit()
{
    // Destroying a QThread that still runs aborts the program, so this blocks until the copy has
    // ended.
    if (m_copyThread)
        m_copyThread->wait();
}

QStringList FileInforCommit::listVideos(const QString &folder, bool byName, const QString &filter) const
{
    // QDir::Time alone puts the newest first, hence Reversed. Hidden files are not listed, since
    // QDir::Hidden is not asked for, which keeps partial copies out.
    return QDir(folder).entryList({filter}, QDir::Files | QDir::Readable,
                                  byName ? QDir::SortFlags(QDir::Name) : QDir::Time | QDir::Reversed);
}

void FileInforCommit::copyFileFinished()
{
    // A copy that an exit cut off left its partial file, hidden, beside the
    // videos; its source is still in the working folder. No copy runs now.
    for (const QString &path : unfinishedCopies(m_options.videoDir)) {
        if (QFile::remove(path))
            TLOG_INFO(QStringLiteral("removed the part of a copy that was cut off: %1").arg(path));
        else
            TLOG_ERROR(QStringLiteral("cannot remove the part of a copy that was cut off: %1").arg(path));
    }
    const QDir videos(m_options.videoDir);
    const int suffixLength = CourseVideoName::probeSuffix().size();
    // A probe that an exit interrupted left its file under the probe's name.
    for (const QString &name :
         listVideos(m_options.videoDir, false, CourseVideoName::videoFilter() + CourseVideoName::probeSuffix())) {
        // Cutting the suffix off gives back the video's own name. This has to come before the
        // listing below, which is what queues the videos.
        if (!renameNoReplace(videos.filePath(name), videos.filePath(name.chopped(suffixLength))))
            TLOG_ERROR(QStringLiteral("cannot rename back %1").arg(name));
    }
    // Names come oldest first, so rooms are queued in the order of their oldest video, each room
    // once.
    QStringList rooms;
    for (const QString &name : listVideos(m_options.videoDir, false, CourseVideoName::videoFilter())) {
        const QString roomId = CourseVideoName::roomIdOf(name);
        if (roomId.isEmpty())
            TLOG_ERROR(QStringLiteral("not a class video name, skipped:%1").arg(name));
        else if (!rooms.contains(roomId))
            rooms.append(roomId);
    }
    for (const QString &roomId : rooms)
        addRoomFiles(roomId, false, false);
}

// Compares with every record, finished ones included, so a repeated call does not register a video
// twice. With a, b and c in the folder and a queued already, b and c are added and only c is
// marked last.
void FileInforCommit::addRoomFiles(const QString &roomId, bool classOver, bool waitFirst)
{
    const QString prefix = CourseVideoName::prefixOf(roomId);
    // Matched by its written room id rather than as a filter pattern, where
    // a "*" or "[" in a room id would stand for other rooms' names.
    QStringList names;
    for (const QString &name : listVideos(m_options.videoDir, true, CourseVideoName::videoFilter())) {
        if (name.startsWith(prefix) && !CourseVideoName::roomIdOf(name).isEmpty())
            names.append(name);
    }
    for (int i = 0; i < names.size(); ++i) {
        const bool queued = std::any_of(m_records.begin(), m_records.end(),
                                        [&](const auto &record) { return record->fileName == names[i]; });
        if (queued)
            continue;
        auto record = std::make_unique<FileInforRecord>();
        record->roomId = roomId;
        record->fileName = names[i];
        record->dirPath = m_options.videoDir;
        record->waitRounds = waitFirst ? kEndOfClassWaitRounds : 0;
        if (i == names.size() - 1) {
            record->isLast = true;
            if (classOver)
                record->classState = 2;
        }
        m_records.push_back(std::move(record));
    }
}

bool FileInforCommit::isAllFinished() const
{
    // An empty queue counts as finished, which is also the state before the copied videos have
    // been queued.
    return std::all_of(m_records.begin(), m_records.end(), [](const auto &record) { return record->done; });
}

void FileInforCommit::restartTasks()
{
    if (m_running)
        return;
    // Only records below 0 are refilled; one that still has tries keeps its count. The timer is
    // started because slotTimeout stopped it when it emitted sigRetry.
    for (const auto &record : m_records) {
        if (!record->done && record->retriesLeft < 0)
            record->retriesLeft = FileInforRecord::kRetryBudget;
    }
    m_infoTimer->start(m_options.tickMs);
}

FileInforRecord *FileInforCommit::currentRecord() const
{
    return m_currentIndex >= 0 && size_t(m_currentIndex) < m_records.size() ? m_records[size_t(m_currentIndex)].get()
                                                                            : nullptr;
}

void FileInforCommit::rest(int delayMs)
{
    m_running = false;
    m_infoTimer->start(delayMs);
}

void FileInforCommit::slotTimeout()
{
    // The timer repeats at the interval rest gave it. After a pause of 10000 ms for a busy file,
    // the first timeout brings it back to the usual 1000 ms.
    if (m_infoTimer->interval() > m_options.tickMs)
        m_infoTimer->start(m_options.tickMs);
    // With no records the timer keeps ticking, so videos queued later are found by a following
    // tick.
    if (m_records.empty() || m_running)
        return;
    // Class states are asked before any registration, even for records further down the queue,
    // because isLast in the registration depends on them.
    for (size_t i = 0; i < m_records.size(); ++i) {
        const FileInforRecord &record = *m_records[i];
        if (!record.done && record.retriesLeft >= 0 && record.classState == -1 && record.isLast) {
            m_currentIndex = int(i);
            m_infoTimer->stop();
            requestCourseState(m_records[i].get());
            return;
        }
    }
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (!m_records[i]->done && m_records[i]->retriesLeft >= 0) {
            m_currentIndex = int(i);
            m_infoTimer->stop();
            m_running = true;
            commitFileInfor(m_records[i].get());
            return;
        }
    }
    // Reached only when no open record has tries left. Stopping the timer makes the signal go out
    // once instead of on every tick.
    if (std::any_of(m_records.begin(), m_records.end(),
                    [](const auto &record) { return !record->done && record->retriesLeft < 0; })) {
        m_infoTimer->stop();
        emit sigRetry();
    }
}

void FileInforCommit::requestCourseState(FileInforRecord *record)
{
    m_running = true;
    m_awaitingState = true;
    // Made and connected once, then reused; connecting on every query would deliver each answer
    // several times.
    if (!m_courseState) {
        m_courseState = new RequestCourseState(this);
        connect(m_courseState, &IRequestCourseState::sigCourseState, this, &FileInforCommit::slotCourseState);
    }
    m_courseState->request(record->roomId);
}

void FileInforCommit::slotCourseState(bool bSuccess, const QString &courseID, int state)
{
    FileInforRecord *record = currentRecord();
    // An answer for another room leaves m_awaitingState set, so the awaited one is still accepted
    // when it comes.
    if (!m_awaitingState || (record && record->roomId != courseID))
        return;
    m_awaitingState = false;
    if (!record) {
        rest(m_options.tickMs);
        return;
    }
    // A failed query is repeated at once, without going back to the timer; m_running stays true
    // meanwhile.
    if (!bSuccess && record->retriesLeft >= 0) {
        TLOG_INFO(QStringLiteral("get course state error:%1").arg(record->fileName));
        --record->retriesLeft;
        requestCourseState(record);
        return;
    }
    TLOG_INFO(QStringLiteral("get course state success:%1,state:%2").arg(record->fileName).arg(state));
    record->classState = state;
    rest(m_options.tickMs);
}

void FileInforCommit::commitFileInfor(FileInforRecord *record)
{
    // Each round costs one tick: a record queued with 6 rounds is put off six times and looked at
    // on the seventh.
    if (record->waitRounds >= 1) {
        --record->waitRounds;
        TLOG_INFO(QStringLiteral("new file %1 wait commite index:%2").arg(record->fileName).arg(record->waitRounds));
        rest(m_options.tickMs);
        return;
    }
    const QString path = record->path();
    // A vanished file is marked done so that it does not hold up the queue; no sigStartCommitFile
    // is sent for it.
    if (!QFileInfo(path).isFile()) {
        TLOG_ERROR(QStringLiteral("video file missing, nothing to register:%1").arg(path));
        record->done = true;
        rest(m_options.tickMs);
        return;
    }
    // The rename alone cannot tell here: a writer's open file does not stop it.
    if (m_options.probe && m_options.probe->isOpenForWritingElsewhere(path)) {
        TLOG_INFO(QStringLiteral("video file still being written:%1").arg(record->fileName));
        rest(m_options.busyRetryMs);
        return;
    }
    const QString probePath = path + CourseVideoName::probeSuffix();
    // Renaming there and back changes nothing in the end, but on Windows it usually fails while
    // another program has the file open.
    if (!renameNoReplace(path, probePath)) {
        TLOG_INFO(QStringLiteral("rename commite file filename error:%1").arg(record->fileName));
        rest(m_options.busyRetryMs);
        return;
    }
    if (!renameNoReplace(probePath, path)) {
        TLOG_ERROR(QStringLiteral("cannot rename back %1").arg(probePath));
        rest(m_options.busyRetryMs);
        return;
    }
    // Measured only after the checks for a writer, as this size goes into both the registration
    // and sigStartCommitFile.
    record->fileSize = QFileInfo(path).size();
    TLOG_INFO(
        QStringLiteral("start commite file filename:%1, filesize:%2").arg(record->fileName).arg(record->fileSize));
    if (record->fileSize <= kSmallestVideoBytes) {
        deleteSmallVideo(record);
        return;
    }
    // isLast is "1" only when the class is over (state 2); until then the newest file may still be
    // followed by another.
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), record->roomId)
        .addText(QStringLiteral("size"), QString::number(record->fileSize))
        .addText(QStringLiteral("name"), record->fileName)
        .addText(QStringLiteral("isLast"),
                 record->isLast && record->classState == 2 ? QStringLiteral("1") : QStringLiteral("0"));
    nyReply *reply = m_http->postJson(
        ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("uploadCourseVideoInfo")),
        params, 10000, 3);
    connect(reply, &nyReply::finished, this,
            [this, reply](bool isSuccess, int errCode, const QString &, const QJsonDocument &) {
                reply->deleteLater();
                // Records are not kept between runs, so a video still in the folder is registered
                // again at the next start. The service's "already registered" must therefore count
                // as success, or it would never reach the upload.
                if (isSuccess || errCode == kAlreadyRegistered) {
                    commiteFileInforResult(true);
                    return;
                }
                TLOG_ERROR(QStringLiteral("uri: uploadCourseVideoInfo, back error."));
                commiteFileInforResult(false);
            });
}

void FileInforCommit::deleteSmallVideo(FileInforRecord *record)
{
    TLOG_INFO(QStringLiteral("video file delete filename:%1, filesize:%2").arg(record->fileName).arg(record->fileSize));
    if (!QFile::remove(record->path()))
        TLOG_ERROR(QStringLiteral("cannot delete %1").arg(record->path()));
    // Done even if the deletion failed, so the queue moves on; the file is then met again at the
    // next start.
    record->done = true;
    rest(m_options.tickMs);
}

void FileInforCommit::commiteFileInforResult(bool bSuccess)
{
    FileInforRecord *record = currentRecord();
    if (!record) {
        rest(m_options.tickMs);
        return;
    }
    if (bSuccess) {
        TLOG_INFO(QStringLiteral("commiteFileInfor success"));
        // Both flags are set before the signal, so a slot that calls isAllFinished or restartTasks
        // sees this record as handled.
        record->done = true;
        m_running = false;
        emit sigStartCommitFile(record->roomId, record->fileName, record->dirPath, record->fileSize);
        m_infoTimer->start(m_options.tickMs);
        return;
    }
    TLOG_INFO(QStringLiteral("commiteFileInfor retry"));
    // A retry goes through commitFileInfor from the top, so the file is probed and measured again
    // before it is sent.
    const bool budgetLeft = record->retriesLeft >= 0;
    --record->retriesLeft;
    if (budgetLeft)
        commitFileInfor(record);
    else
        rest(m_options.tickMs);
}
