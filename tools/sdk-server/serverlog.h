#pragma once

#include <string>

namespace sdkserver {

// The server's log lines on stderr, one per call, whole even when threads
// write at once. Notes (every request and session) only when verbose; faults
// always.
void setVerboseLog(bool verbose);
void logNote(const std::string &line);
void logFault(const std::string &line);

} // namespace sdkserver
