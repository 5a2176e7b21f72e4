#pragma once

#include "log/itavroserverlog.h"
#include "log/logbacklog.h"
#include "util/datalocker.h"

#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <string>

class TavroHttp;

// Levels of a log line; the value picks the tag written after the time stamp.
// A value outside this list is written without a tag.
enum LogLevel {
    LogInfo = 1,
    LogWarning = 2,
    LogError = 4,
    LogDebug = 8,
    LogAction = 16,
    LogKey = 18,
    LogOther = 20,
};
Q_DECLARE_METATYPE(LogLevel)

// The client's one log writer. Any thread queues lines with writeLog; the
// writer's own thread appends them to this launch's log file in batches 5 ms
// apart while lines come and sleeps while none do, opening and closing the
// file per batch so other code may read, zip or upload it at any time. Lines
// the disk cannot take wait within a byte budget (LogBacklog), and while the
// file takes nothing it is tried again less and less often, up to a second
// apart. Each launch writes into a folder named after a fresh random key; a
// new file begins at launch, at login and at logout.
class TavroLog : public QThread, protected dataLocker, public ITavroServerLog
{
    Q_OBJECT
public:
    static TavroLog *instance();

    // dataDir is the per-user application data folder the "logs" folder lives in.
    explicit TavroLog(const QString &dataDir, QObject *parent = nullptr);
    ~TavroLog() override;

    QString globalKey() const { return m_globalKey; }
    QString logDir();
    QString currentFile();

    void setUserId(const QString &userId);
    void clearUserId();
    // The machine's address text in the names of files begun from now on.
    // The writer never asks the machine itself: start-up hands it over before
    // the first file is begun; until then the name part stays empty.
    void setMacAddress(const QString &macAddress);

    // "[info]" and so on; empty for a value outside the seven levels.
    static QString levelTag(int level);

    // Bytes of lines waiting for the disk, and their limit.
    size_t backlogBytes();
    void setBacklogBudgetBytes(size_t budgetBytes);
    // Memory the waiting lines' storage takes.
    size_t backlogStorageBytes();

    static constexpr int kPassIntervalMs = 5;
    static constexpr int kLongestRetryMs = 1000;

    void onServerHook() override { }
    void setUploadLevel(int level) override { m_uploadLevel = level; }
    int uploadLevel() const { return m_uploadLevel; }

public slots:
    void writeLog(const QString &content, LogLevel level);
    void writeLog(const QString &content);
    // Any thread may call it; the request is made on the writer's own thread
    // of affinity (the main thread), where its HTTP client lives.
    void doUpload(const QString &log) override;

protected:
    void run() override;

private:
    enum class PassResult { TookAll, TookSome, TookNothing };
    PassResult writePass();
    QString beginNewFileLocked();

    const QString m_dataDir;
    const QString m_globalKey;
    QString m_macAddress;
    QString m_currentFile;
    QString m_logDir;
    // Lines as UTF-8 bytes rather than a list of texts: a caller appends into
    // storage that is already there instead of allocating a line of its own.
    LogBacklog m_backlog;
    std::condition_variable m_wake; // lines queued into an empty backlog, or stop
    // Writer thread only: the file whose header is handled, and the part of
    // that header that has not reached it yet.
    QString m_headerFile;
    std::string m_pendingHeader;
    QString m_userId = QStringLiteral("NoRegister");
    bool m_newFileRequested = true;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_uploadLevel {0};
    TavroHttp *m_apiClient = nullptr; // made on the first upload
};

// Builds "<Function (line)> #" once per call site from the compiler's
// function signature, so call sites never format it by hand.
QString tavroLogPrefix(const char *prettyFunction, int line);

// A call site's prefix is never destroyed: while the program's static objects
// go, threads that still run (a service's) and the destructors of objects
// made before the call site was first used still log through it.
#define TLOG(level, message)                                                                                           \
    do {                                                                                                               \
        static const QString &tavroLogPrefix_ = *new QString(tavroLogPrefix(Q_FUNC_INFO, __LINE__));                   \
        TavroLog::instance()->writeLog(tavroLogPrefix_ + (message), (level));                                          \
    } while (0)
#define TLOG_INFO(message) TLOG(LogInfo, message)
#define TLOG_WARN(message) TLOG(LogWarning, message)
#define TLOG_ERROR(message) TLOG(LogError, message)
#define TLOG_DEBUG(message) TLOG(LogDebug, message)
#define TLOG_ACTION(message) TLOG(LogAction, message)
#define TLOG_KEY(message) TLOG(LogKey, message)
