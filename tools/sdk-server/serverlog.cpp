/*
 * Writes levelled lines to stderr, dropping notes unless the verbose switch is on.
 */
#include "serverlog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace sdkserver {

namespace {

// Atomic because logNote reads it without taking the lock.
std::atomic<bool> verboseLog {false};
std::mutex writeLock;

void write(const char *level, const std::string &line)
{
    // Covers the flush too, so a line is out before the next begins.
    std::lock_guard<std::mutex> guard(writeLock);
    std::fprintf(stderr, "sdk-server [%s] %s\n", level, line.c_str());
    std::fflush(stderr);
}

} // namespace

void setVerboseLog(bool verbose)
{
    verboseLog = verbose;
}

void logNote(const std::string &line)
{
    if (verboseLog)
        write("note", line);
}

void logFault(const std::string &line)
{
    write("fault", line);
}

} // namespace sdkserver
