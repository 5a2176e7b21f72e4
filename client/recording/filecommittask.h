#pragma once

#include "committaskinfo.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QFile;
class QTimer;
class TavroHttp;
class nyReply;

// Uploads queued course videos to the admin service in resumable pieces,
// one file and one request at a time. For each piece it asks the service how
// many bytes of the file it holds and sends at most the next 10 MiB from
// there, so the service's answer, never a local count, decides where a piece
// starts. A file the service holds whole is deleted locally. Each file has a
// budget of five failed attempts; a file that has used it up waits for
// retryTask, and sigRetry repeats every tick while only such files are left.
class FileCommitTask : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kPieceBytes = 10485760;
    static constexpr int kTickMs = 1000;

    // tickMs paces the queue: the wait before each next step.
    explicit FileCommitTask(QObject *parent = nullptr, int tickMs = kTickMs);
    ~FileCommitTask() override;

    // Queues dirPath + fileName for roomId. A name queued already, a name that
    // is not a plain file name, or a file that is not there is logged and
    // not queued.
    void addTask(const QString &roomId, const QString &fileName, const QString &dirPath);
    // Starts or resumes the queue after delayMs.
    void startTask(int delayMs);
    // Stops the queue. A request in flight is not aborted, but what it
    // answers is dropped, and no new request leaves before it has answered.
    void stopTask();
    // Gives a failed file a new budget; it runs after the other files.
    void retryTask(const QString &fileName);
    // True when the file is queued and the service holds all of it.
    bool getCommiteStateByName(const QString &fileName) const;

    // What the queue holds, for the upload lists; finished files stay.
    const std::vector<std::unique_ptr<CommitTaskInfo>> &tasks() const { return m_tasks; }

public slots:
    void slotTimeout();
    void requestFileInforResult(bool bSuccess, qint64 offset = -1);
    void commiteFileResult(bool bSuccess);

signals:
    // Bytes of the file the service holds or is receiving, of totalSize.
    void sigShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize);
    // With false when a file has used up its retries.
    void sigTaskState(const QString &fileName, bool bSuccess);
    // Only failed files are left.
    void sigRetry();
    // True when the queue stops, false each time it starts work on a file.
    void sigStop(bool bStop);

private:
    CommitTaskInfo *currentTask() const;
    void startWork(int index);
    void requestFileInfor(CommitTaskInfo *task);
    void commitFile(CommitTaskInfo *task);
    // The next step after the usual pause.
    void rest(int delayMs);
    void closeCurrentFile();
    // Bytes of the file shown as on their way: short of the piece's end, and
    // of the file's, until the service confirms the piece.
    qint64 sentSoFar(const CommitTaskInfo &task) const;
    // Forgets the reply as the one in flight and deletes it later; true when
    // its answer is to be dropped (the queue was stopped since it was sent).
    bool isStale(nyReply *reply);

    std::vector<std::unique_ptr<CommitTaskInfo>> m_tasks;
    TavroHttp *m_http;
    QTimer *m_taskTimer;
    const int m_tickMs;
    QByteArray m_chunk; // the piece read last
    // The open file of the piece being sent; it belongs to the current task
    // and is closed when the queue stops.
    std::unique_ptr<QFile> m_currentFile;
    bool m_stopped = false;
    bool m_running = false;
    int m_currentIndex = -1;
    QPointer<nyReply> m_inFlight;
    int m_run = 0; // counts stops, so that a late answer knows it is late
};
