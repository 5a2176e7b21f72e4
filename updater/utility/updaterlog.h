#pragma once

#include <QString>
#include <QtGlobal>

// One log file per run that every Qt message of the process goes to.

// Opens the file in logDirPath (when it names an existing folder) or in the
// default updater log folder, and routes Qt's messages there. When the file
// cannot be opened, messages keep going to Qt's default output.
void installUpdaterLog(const QString &logDirPath);
// Closes the file and gives Qt's messages back to its default output.
void uninstallUpdaterLog();
// Writes one entry; safe from any thread.
void updaterMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The file the log writes to; empty while none is open.
QString updaterLogFilePath();
