#pragma once

// The client's data folder and log writer pointed at folders of the test's
// own for the rest of the run, and what the log holds so far.

#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "testdatahome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

inline void startTestLog()
{
    // Kept to the end of the process: the writer flushes at exit.
    static TestDataHome dataHome;
    TavroLog::instance()->start();
}

inline QString testLogText()
{
    QFile file(TavroLog::instance()->currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the log holds once everything logged before the call is written. The
// writer works through its backlog in order on a thread of its own, so a
// count read straight away can miss lines still on their way and be short.
inline QString writtenTestLogText()
{
    static int markers = 0;
    const QString marker = QStringLiteral("<test log written up to here %1>").arg(++markers);
    TavroLog::instance()->writeLog(marker);
    QString text = testLogText();
    for (QDeadlineTimer deadline(60000); !text.contains(marker) && !deadline.hasExpired(); text = testLogText())
        QThread::msleep(5);
    return text;
}
