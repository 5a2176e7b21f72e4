#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <mutex>

// Runs the system's machine-description program on the global thread pool
// (it may take many seconds) and hands its output over by signal. The object
// may be destroyed at any time: a running program is killed and the job
// waited for.
class WindowsSystemInfo : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit WindowsSystemInfo(QObject *parent = nullptr);
    ~WindowsSystemInfo() override;

    // The program and arguments to run in place of the platform's own; set
    // before start.
    void setCommand(const QString &program, const QStringList &arguments);
    void setTimeoutMs(int timeoutMs);

    // Starts the job unless one is running.
    void start();
    bool isRunning() const;
    // The output of the last finished run, trimmed.
    QString info() const;

signals:
    // From the pool thread when the program ended, failed or timed out;
    // receivers on other threads get it queued.
    void signal_winSystemInfo(const QString &info);

private:
    void run(const QString &program, const QStringList &arguments, int timeoutMs);

    QString m_program;
    QStringList m_arguments;
    int m_timeoutMs = kDefaultTimeoutMs;
    QFuture<void> m_job;
    std::atomic<bool> m_cancel {false};
    mutable std::mutex m_mutex;
    QString m_info;
};
