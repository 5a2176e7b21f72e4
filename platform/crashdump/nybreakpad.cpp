/*
 * Catches fatal signals and writes a text dump from inside the handler. setDumpPath does
 * beforehand what needs the heap: it makes the folder, encodes the path and loads the unwinder.
 * Path and options then lie in globals, because a signal handler is handed no object.
 * onFatalSignal reads them, writes through a bare file descriptor and gives the signal back to its
 * default action. The destructor of the armed object restores the handlers that were there before.
 */
#include "nybreakpad.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxFrames = 64;

// Everything the handler touches is set up beforehand: it may not allocate.
struct sigaction g_previous[kSignalCount];
char g_pathBase[PATH_MAX];
bool g_withMemoryMap = false;
std::atomic<NyBreakpad *> g_armedBy {nullptr};
std::atomic_flag g_dumping = ATOMIC_FLAG_INIT;
alignas(16) char g_alternateStack[64 * 1024]; // a stack overflow leaves no room on the thread's own

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

// Small async-signal-safe text helpers.
void put(int fd, const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        // write may take only part of the text, so the loop goes on with the rest. An error ends
        // it, as the handler has nobody to report to.
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

// Fills the buffer backwards from end, which must be its last byte, and returns where the digits
// begin. 255 in base 16 puts down "f", leaves 15, puts another "f" before it and stops at 0: "ff".
// The do loop makes zero come out as "0", not as an empty text.
char *formatNumber(unsigned long long value, unsigned base, char *end)
{
    *end = '\0';
    char *at = end;
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return at;
}

void putNumber(int fd, unsigned long long value, unsigned base = 10)
{
    char digits[32];
    put(fd, formatNumber(value, base, digits + sizeof(digits) - 1));
}

void copyMemoryMap(int fd)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    ssize_t got;
    // One byte stays free for the terminator that put relies on.
    while ((got = ::read(maps, buffer, sizeof(buffer) - 1)) > 0) {
        buffer[got] = '\0';
        put(fd, buffer);
    }
    ::close(maps);
}

void writeDump(int signal, const siginfo_t *info)
{
    char path[PATH_MAX + 64];
    char number[32];
    std::strcpy(path, g_pathBase);
    std::strcat(path, "_");
    std::strcat(path, formatNumber((unsigned long long)::time(nullptr), 10, number + sizeof(number) - 1));
    std::strcat(path, ".dmp");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    put(fd, "signal ");
    putNumber(fd, (unsigned long long)signal);
    put(fd, " (");
    put(fd, signalName(signal));
    put(fd, ")\n");
    // For these two si_addr is the memory address that was touched. For SIGFPE and SIGILL it would
    // be that of the instruction.
    if (info && (signal == SIGSEGV || signal == SIGBUS)) {
        put(fd, "address 0x");
        putNumber(fd, (unsigned long long)(uintptr_t)info->si_addr, 16);
        put(fd, "\n");
    }
    put(fd, "pid ");
    putNumber(fd, (unsigned long long)::getpid());
    put(fd, "\nbacktrace:\n");
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    if (g_withMemoryMap) {
        put(fd, "maps:\n");
        copyMemoryMap(fd);
    }
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t *info, void *)
{
    // A second fault while dumping (or in another thread) only ends the process.
    if (!g_dumping.test_and_set())
        writeDump(signal, info);
    // Back to the default action; the signal then ends the process as it
    // would have without us (a fault re-triggers on return, a raise is pending).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

NyBreakpad::NyBreakpad() = default;

NyBreakpad::~NyBreakpad()
{
    // An object that never armed must leave the handlers alone: g_previous is then either unfilled
    // or belongs to the object that did arm.
    if (!m_armed)
        return;
    NyBreakpad *self = this;
    if (g_armedBy.compare_exchange_strong(self, nullptr)) {
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
}

bool NyBreakpad::setDumpPath(const QString &folder, const QString &prefix, bool withMemoryMap)
{
    // A slash in the prefix could lead the dumps out of the folder. It is tested before mkpath, so
    // a refused prefix creates nothing on disk.
    if (folder.isEmpty() || prefix.isEmpty() || prefix.contains(QLatin1Char('/')) || !QDir().mkpath(folder))
        return false;
    // Made absolute so that a later change of the working directory does not move the dumps.
    const QByteArray base = QFile::encodeName(QDir(folder).absoluteFilePath(prefix));
    // writeDump adds "_", a time of at most 20 digits, ".dmp" and the terminator, 26 bytes in all,
    // so with 32 kept free the whole path stays below PATH_MAX.
    if (base.size() + 32 >= PATH_MAX)
        return false;

    // The first backtrace loads the unwinder, which allocates: do it now.
    void *frame[1];
    ::backtrace(frame, 1);

    NyBreakpad *expected = nullptr;
    // A failed exchange leaves the current holder in expected. If that is this object, the call
    // arms it again and goes on to replace path and option.
    if (!g_armedBy.compare_exchange_strong(expected, this) && expected != this)
        return false; // another object holds the handlers

    // On first arming, path and option are in place before the handlers are installed, so a signal
    // arriving right after finds them. The extra byte is the terminator.
    std::memcpy(g_pathBase, base.constData(), size_t(base.size()) + 1);
    g_withMemoryMap = withMemoryMap;

    stack_t stack {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof(g_alternateStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // On a repeated call the installed handlers are our own. Saving those would make the
    // destructor put onFatalSignal back, so g_previous keeps what the first call found.
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, m_armed ? nullptr : &g_previous[i]);
    m_armed = true;
    return true;
}
