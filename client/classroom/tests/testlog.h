#pragma once

// The client's data folder and log writer pointed at folders of the test's
// own for the rest of the run, and what the log holds so far.

#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "testdatahome.h"

#include <QFile>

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
