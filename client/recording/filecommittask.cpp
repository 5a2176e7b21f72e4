#include "filecommittask.h"

#include "heldoffset.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

QString adminUrl(const QString &operation)
{
    return ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, operation);
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

FileCommitTask::FileCommitTask(QObject *parent, int tickMs)
    : QObject(parent)
    , m_http(new TavroHttp(this))
    , m_taskTimer(new QTimer(this))
    , m_tickMs(tickMs)
{
    connect(m_taskTimer, &QTimer::timeout, this, &FileCommitTask::slotTimeout);
}

FileCommitTask::~FileCommitTask() = default;

void FileCommitTask::addTask(const QString &roomId, const QString &fileName, const QString &dirPath)
{
    for (const auto &task : m_tasks) {
        if (task->fileName == fileName) {
            TLOG_INFO(QStringLiteral("add task already exist:%1").arg(fileName));
            return;
        }
    }
    auto task = std::make_unique<CommitTaskInfo>();
    task->roomId = roomId;
    task->fileName = fileName;
    task->dirPath = dirPath;
    const QFileInfo file(task->path());
    if (!isPlainFileName(fileName) || !file.isFile()) {
        TLOG_ERROR(QStringLiteral("add task refused, no such video file:%1").arg(task->path()));
        return;
    }
    task->fileSize = file.size();
    m_tasks.push_back(std::move(task));
    TLOG_INFO(QStringLiteral("add commite task %1").arg(fileName));
}

void FileCommitTask::startTask(int delayMs)
{
    if (m_taskTimer->isActive()) {
        TLOG_INFO(QStringLiteral("Task isActive"));
    } else if (m_running) {
        TLOG_INFO(QStringLiteral("Task isRuning"));
    } else {
        TLOG_INFO(QStringLiteral("Access"));
        m_stopped = false;
        m_running = false;
        m_taskTimer->start(delayMs);
    }
}

void FileCommitTask::stopTask()
{
    emit sigStop(true);
    m_stopped = true;
    m_taskTimer->stop();
    m_running = false;
    ++m_run;
    // A later run may work on another file: it must never send this one's bytes.
    closeCurrentFile();
    TLOG_INFO(QStringLiteral("Access"));
}

void FileCommitTask::retryTask(const QString &fileName)
{
    for (const auto &task : m_tasks) {
        if (task->fileName == fileName) {
            task->retryRequested = true;
            task->retriesLeft = CommitTaskInfo::kRetryBudget;
        }
    }
    if (!m_running)
        startTask(m_tickMs);
}

bool FileCommitTask::getCommiteStateByName(const QString &fileName) const
{
    for (const auto &task : m_tasks) {
        if (task->fileName == fileName) {
            TLOG_INFO(QStringLiteral("found:%1").arg(fileName));
            return task->finished;
        }
    }
    TLOG_INFO(QStringLiteral("not found:%1").arg(fileName));
    return false;
}

void FileCommitTask::slotTimeout()
{
    if (m_taskTimer->interval() > m_tickMs)
        m_taskTimer->start(m_tickMs);
    // An answer from before the last stop is still due: one request at a time.
    if (m_tasks.empty() || m_running || m_inFlight)
        return;
    const auto firstUnfinished = [this](bool retryRequested) -> int {
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            const CommitTaskInfo &task = *m_tasks[i];
            if (!task.finished && task.retriesLeft >= 0 && task.retryRequested == retryRequested)
                return int(i);
        }
        return -1;
    };
    int index = firstUnfinished(false);
    if (index < 0) {
        index = firstUnfinished(true);
        if (index >= 0)
            m_tasks[size_t(index)]->retryRequested = false;
    }
    if (index >= 0) {
        startWork(index);
        return;
    }
    for (const auto &task : m_tasks) {
        if (!task->finished && task->retriesLeft < 0) {
            emit sigStop(false);
            emit sigRetry();
            return;
        }
    }
}

void FileCommitTask::startWork(int index)
{
    emit sigStop(false);
    if (index != m_currentIndex)
        closeCurrentFile();
    m_currentIndex = index;
    requestFileInfor(m_tasks[size_t(index)].get());
}

CommitTaskInfo *FileCommitTask::currentTask() const
{
    return m_currentIndex >= 0 && size_t(m_currentIndex) < m_tasks.size() ? m_tasks[size_t(m_currentIndex)].get()
                                                                          : nullptr;
}

void FileCommitTask::rest(int delayMs)
{
    m_running = false;
    m_taskTimer->start(delayMs);
}

void FileCommitTask::closeCurrentFile()
{
    m_currentFile.reset();
}

bool FileCommitTask::isStale(nyReply *reply)
{
    if (m_inFlight == reply)
        m_inFlight = nullptr;
    reply->deleteLater();
    return m_stopped || reply->property("run").toInt() != m_run;
}

qint64 FileCommitTask::sentSoFar(const CommitTaskInfo &task) const
{
    // The request body is the piece with the form around it: counted as it
    // is, the bytes sent would run past the piece's end, and the next
    // confirmed offset would then be less than what was shown.
    const qint64 ofPiece = qMin(task.bytesSent, qMax<qint64>(0, m_chunk.size() - 1));
    return qMin(task.offset + ofPiece, task.fileSize - 1);
}

void FileCommitTask::requestFileInfor(CommitTaskInfo *task)
{
    if (m_stopped)
        return;
    m_running = true;
    TLOG_INFO(QStringLiteral("requestFileInfor: %1").arg(task->fileName));
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), task->roomId).addText(QStringLiteral("names"), task->fileName);
    nyReply *reply = m_http->postJson(adminUrl(QStringLiteral("queryCourseVideoInfo")), params, -1, 0);
    reply->setProperty("run", m_run);
    m_inFlight = reply;
    connect(reply, &nyReply::finished, this,
            [this, reply](bool isSuccess, int, const QString &, const QJsonDocument &response) {
                if (isStale(reply)) {
                    TLOG_ERROR(QStringLiteral("uri: queryCourseVideoInfo, stop"));
                    return;
                }
                if (!isSuccess) {
                    TLOG_ERROR(QStringLiteral("uri: queryCourseVideoInfo, back error"));
                    requestFileInforResult(false, -1);
                    return;
                }
                const HeldOffset held = HeldOffset::read(response);
                switch (held.status) {
                case HeldOffset::Held:
                    requestFileInforResult(true, held.offset);
                    return;
                case HeldOffset::NoElement:
                    TLOG_ERROR(QStringLiteral("uri: queryCourseVideoInfo, response array is empty"));
                    break;
                case HeldOffset::NoOffset:
                    TLOG_ERROR(QStringLiteral("uri: queryCourseVideoInfo, no offset field"));
                    break;
                case HeldOffset::BadOffset:
                    TLOG_ERROR(QStringLiteral("uri: queryCourseVideoInfo, offset is not a byte count: %1")
                                   .arg(QString::fromUtf8(response.toJson(QJsonDocument::Compact))));
                    break;
                }
                requestFileInforResult(false, -1);
            });
}

void FileCommitTask::requestFileInforResult(bool bSuccess, qint64 offset)
{
    CommitTaskInfo *task = currentTask();
    if (!task) {
        rest(m_tickMs);
        return;
    }
    if (bSuccess && offset > task->fileSize) {
        // Only an offset equal to the size means the service holds the file
        // whole; a larger one is a wrong answer, and the file stays to be
        // sent again.
        TLOG_ERROR(QStringLiteral("requestFileInforResult: %1 is %2 bytes, but the service says it holds %3")
                       .arg(task->fileName)
                       .arg(task->fileSize)
                       .arg(offset));
        bSuccess = false;
    }
    if (bSuccess) {
        TLOG_INFO(QStringLiteral("requestFileInforResult success: %1, offset:%2").arg(task->fileName).arg(offset));
        task->offset = offset;
        commitFile(task);
        return;
    }
    TLOG_INFO(QStringLiteral("requestFileInforResult error: %1").arg(task->fileName));
    --task->retriesLeft;
    rest(m_tickMs);
    if (task->retriesLeft < 0)
        emit sigTaskState(task->fileName, false);
}

void FileCommitTask::commitFile(CommitTaskInfo *task)
{
    if (m_stopped) {
        TLOG_INFO(QStringLiteral("stop 0"));
        return;
    }
    m_running = true;
    if (task->offset == task->fileSize) {
        TLOG_INFO(QStringLiteral("commitFile already success:%1").arg(task->path()));
        m_chunk.clear();
        commiteFileResult(true);
        return;
    }
    if (m_currentFile && m_currentFile->fileName() != task->path())
        closeCurrentFile();
    if (!m_currentFile) {
        auto file = std::make_unique<QFile>(task->path());
        if (!file->open(QIODevice::ReadOnly)) {
            TLOG_INFO(QStringLiteral("open file error:%1").arg(task->fileName));
            commiteFileResult(false);
            return;
        }
        m_currentFile = std::move(file);
    }
    m_chunk.clear();
    if (m_currentFile->seek(task->offset))
        m_chunk = m_currentFile->read(kPieceBytes);
    if (m_chunk.isEmpty()) {
        commiteFileResult(false);
        return;
    }
    TLOG_INFO(QStringLiteral("start network access:%1, offset:%2").arg(task->fileName).arg(task->offset));
    nyHttpParams params;
    params.addText(QStringLiteral("roomId"), task->roomId)
        .addText(QStringLiteral("offset"), QString::number(task->offset))
        .addBytes(QStringLiteral("file"), task->fileName, m_chunk);
    nyReply *reply = m_http->postMultipart(adminUrl(QStringLiteral("uploadCourseVideo")), params, -1, 0);
    reply->setProperty("run", m_run);
    m_inFlight = reply;
    const int run = m_run;
    connect(reply, &nyReply::uploadProgress, this, [this, task, run](qint64 bytesSent, qint64 bytesTotal) {
        // (0, 0) comes with the end of a request, not as progress.
        if (run != m_run || m_stopped || bytesTotal <= 0)
            return;
        task->bytesSent = bytesSent;
        emit sigShowSpeed(task->fileName, sentSoFar(*task), task->fileSize);
    });
    connect(reply, &nyReply::finished, this,
            [this, reply](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response) {
                if (isStale(reply)) {
                    TLOG_INFO(QStringLiteral("commiteFileResult stop"));
                    return;
                }
                if (!isSuccess)
                    TLOG_ERROR(QStringLiteral("Request_UploadCourse rrorCode = %1, errString = %2, response: %3")
                                   .arg(errCode)
                                   .arg(errString, QString::fromUtf8(response.toJson(QJsonDocument::Compact))));
                commiteFileResult(isSuccess);
            });
}

void FileCommitTask::commiteFileResult(bool bSuccess)
{
    if (m_stopped) {
        TLOG_INFO(QStringLiteral("commiteFileResult stop"));
        return;
    }
    CommitTaskInfo *task = currentTask();
    if (!task) {
        TLOG_INFO(QStringLiteral("index error"));
        rest(m_tickMs);
        return;
    }
    closeCurrentFile();
    if (bSuccess) {
        task->offset += m_chunk.size();
        task->bytesSent = 0;
        m_chunk.clear();
        TLOG_INFO(QStringLiteral("commiteFileResult success: %1,offset: %2").arg(task->fileName).arg(task->offset));
        emit sigShowSpeed(task->fileName, task->offset, task->fileSize);
        rest(m_tickMs);
        if (task->offset >= task->fileSize) {
            task->finished = true;
            if (QFile::remove(task->path()))
                TLOG_INFO(QStringLiteral("remove file success:%1").arg(task->path()));
            else
                TLOG_INFO(QStringLiteral("remove file error:%1").arg(task->path()));
            emit sigShowSpeed(task->fileName, task->offset, task->fileSize);
        }
        return;
    }
    TLOG_INFO(QStringLiteral("commiteFileResult error: %1").arg(task->fileName));
    --task->retriesLeft;
    emit sigShowSpeed(task->fileName, sentSoFar(*task), task->fileSize);
    task->bytesSent = 0;
    m_chunk.clear();
    if (task->retriesLeft < 0)
        emit sigTaskState(task->fileName, false);
    task->offset = -1;
    rest(m_tickMs);
}
