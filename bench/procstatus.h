#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A memory field of a process's /proc/<pid>/status ("VmRSS:", "VmHWM:",
// "RssAnon:"...; pid "self" for this one) in bytes; -1 when it cannot be read.
inline qint64 procStatusBytes(const QString &pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The same in MB of a process by its id.
inline double procStatusMb(qint64 pid, const char *field)
{
    const qint64 bytes = procStatusBytes(QString::number(pid), field);
    return bytes < 0 ? -1 : double(bytes) / (1024 * 1024);
}
