/*
 * Runs a command on a pool thread and keeps what it prints. The constructor fills in the
 * platform's command, start() hands copies of it to run(), and run() polls the child process until
 * it ends, time runs out or m_cancel is set. The result goes into m_info under m_mutex and then
 * out by signal. The destructor relies on that polling to end a job early.
 */
#include "system/windowssysteminfo.h"

#include "log/tavrolog.h"
#include "sysprobe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// How often the job looks whether its owner is going away.
constexpr int kPollMs = 20;
} // namespace

WindowsSystemInfo::WindowsSystemInfo(QObject *parent)
    : QObject(parent)
{
    const SystemCommand command = systemDescriptionCommand();
    m_program = command.program;
    m_arguments = command.arguments;
}

WindowsSystemInfo::~WindowsSystemInfo()
{
    // Must come before the wait: run() sees the flag at its next poll and kills the program, where
    // otherwise the wait could last the whole timeout.
    m_cancel = true;
    m_job.waitForFinished();
}

void WindowsSystemInfo::setCommand(const QString &program, const QStringList &arguments)
{
    m_program = program;
    m_arguments = arguments;
}

void WindowsSystemInfo::setTimeoutMs(int timeoutMs)
{
    m_timeoutMs = timeoutMs;
}

bool WindowsSystemInfo::isRunning() const
{
    return m_job.isRunning();
}

void WindowsSystemInfo::start()
{
    if (isRunning())
        return;
    // The job gets its own copies, so the setters never race with it.
    m_job = QtConcurrent::run(QThreadPool::globalInstance(),
                              [this, program = m_program, arguments = m_arguments, timeoutMs = m_timeoutMs] {
                                  run(program, arguments, timeoutMs);
                              });
}

QString WindowsSystemInfo::info() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}

void WindowsSystemInfo::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    // The process lives and dies on this thread only.
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // The program sees end of input at once, so it cannot hang waiting for some.
    process.closeWriteChannel();

    QElapsedTimer clock;
    clock.start();
    while (!m_cancel && process.state() != QProcess::NotRunning) {
        const int remainingMs = timeoutMs - int(clock.elapsed());
        // The last wait is cut to what is left: with 30000 ms allowed and 29990 gone, it is 10 ms,
        // not 20.
        if (remainingMs <= 0 || process.waitForFinished(qMin(kPollMs, remainingMs)))
            break;
    }
    // Also true after a cancel, which returns below before anything is logged, stored or emitted.
    const bool timedOut = process.state() != QProcess::NotRunning;
    if (timedOut) {
        process.kill();
        process.waitForFinished(-1);
    }
    if (m_cancel)
        return;

    if (process.error() == QProcess::FailedToStart)
        TLOG_WARN(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
    else if (timedOut)
        TLOG_WARN(QStringLiteral("%1 gave no result within %2 ms").arg(program).arg(timeoutMs));

    // A failed start gives an empty text, a timeout whatever was printed before the kill; both are
    // still stored and emitted.
    const QString text = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = text;
    }
    // Emitted after the lock is released, so a directly connected slot can call info() without
    // deadlock.
    emit signal_winSystemInfo(text);
}
