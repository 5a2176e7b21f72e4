/*
 * Turns termination signals into terminationRequested on the event loop. The handler writes the
 * signal number as one byte into a pipe, the notifier on the read end wakes onReadable, and that
 * emits one request per byte. A signal handler gets no object, so the pipe is global, and
 * g_installed keeps a second watcher from replacing it.
 */
#include "posixterminationwatcher.h"

#include <QSocketNotifier>

#include <atomic>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed {false};

void onSignal(int signalNumber)
{
    // The write may change errno under the code that the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = (unsigned char)signalNumber;
    // A full pipe already holds a pending request; losing this byte is fine.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

PosixTerminationWatcher::PosixTerminationWatcher(QObject *parent)
    : TerminationWatcher(parent)
{
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true)) {
        qWarning("PosixTerminationWatcher: another watcher is active");
        return;
    }
    // Neither end may block: the handler must not hang on a full pipe, and the loop in onReadable
    // ends when the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("PosixTerminationWatcher: no pipe: %s", strerror(errno));
        g_installed = false;
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);

    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PosixTerminationWatcher::onReadable);
}

PosixTerminationWatcher::~PosixTerminationWatcher()
{
    // A watcher that never got going must leave the handlers and the pipe to the one that owns
    // them.
    if (!m_notifier)
        return;
    // The handlers go back before the pipe closes, so that no signal writes to a closed
    // descriptor.
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = false;
}

void PosixTerminationWatcher::onReadable()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit terminationRequested(int(byte));
}
