#pragma once

#include <QString>

// The current log file's text once it holds marker (waiting for the writer
// thread, at most ten seconds); what it holds by then otherwise.
QString logTextWith(const QString &marker);
