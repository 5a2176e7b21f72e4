/*
 * Sends the process's Qt messages to one log file. installUpdaterLog opens the file and then
 * registers updaterMessageHandler, which formats each message and writes it; uninstallUpdaterLog
 * undoes this in reverse. The file and its mutex live in one shared object, and the functions that
 * use the file take the lock first, since messages can come from any thread.
 */
#include "updaterlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

struct LogFile
{
    QMutex mutex;
    QFile file;
};

LogFile &logFile()
{
    static LogFile log;
    return log;
}

const char *prefixOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug: ";
    case QtInfoMsg:
        return "Info: ";
    case QtWarningMsg:
        return "Warning: ";
    case QtCriticalMsg:
        return "Critical: ";
    case QtFatalMsg:
        return "Fatal: ";
    }
    return nullptr;
}

QString logFolder(const QString &logDirPath)
{
    if (!logDirPath.isEmpty() && QDir(logDirPath).exists())
        return QDir(logDirPath).path();
    QDir base(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    base.cdUp();
    const QString folder = base.absolutePath() + QStringLiteral("/TavroClient/logs/tcupdate");
    // The result is not looked at: a folder that cannot be made shows up when the log file fails
    // to open.
    QDir().mkpath(folder);
    return folder;
}

} // namespace

void installUpdaterLog(const QString &logDirPath)
{
    const QString name = QStringLiteral("tcupdate_%1_%2.log")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    LogFile &log = logFile();
    QMutexLocker lock(&log.mutex);
    log.file.setFileName(logFolder(logDirPath) + QLatin1Char('/') + name);
    if (log.file.open(QIODevice::ReadWrite))
        qInstallMessageHandler(updaterMessageHandler);
}

void uninstallUpdaterLog()
{
    // The handler goes first, so that no message meets a closed file.
    qInstallMessageHandler(nullptr);
    LogFile &log = logFile();
    QMutexLocker lock(&log.mutex);
    log.file.close();
}

void updaterMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *prefix = prefixOf(type);
    if (!prefix)
        return;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ddd"));
    // One arg call fills all places in a single pass, so a "%2" inside the message stays as
    // written. File and function can be null in release builds and then come out empty.
    const QString entry = QLatin1String(prefix)
        + QStringLiteral("%1 (%2:%3, %4) %5\r\n\n")
              .arg(message, QString::fromUtf8(context.file), QString::number(context.line),
                   QString::fromUtf8(context.function), time);
    LogFile &log = logFile();
    QMutexLocker lock(&log.mutex);
    // A thread may already be in here when the file is closed, so the state is checked under the
    // lock.
    if (!log.file.isOpen())
        return;
    log.file.write(entry.toUtf8());
    // Flushed per entry, so the last lines have left the program's buffer if it then aborts, as Qt
    // does after a fatal message.
    log.file.flush();
}

QString updaterLogFilePath()
{
    LogFile &log = logFile();
    QMutexLocker lock(&log.mutex);
    return log.file.isOpen() ? log.file.fileName() : QString();
}
