#pragma once

// The client's data folder and log writer pointed at a folder of the test's
// own, and what the log holds so far.

#include "log/tavrolog.h"
#include "session/apppaths.h"

#include <QFile>
#include <QTemporaryDir>

inline void startTestLog(const QTemporaryDir &dataHome)
{
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    setAppDirOverride(dataHome.path());
    TavroLog::instance()->start();
}

inline QString testLogText()
{
    QFile file(TavroLog::instance()->currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
