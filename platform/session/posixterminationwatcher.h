#pragma once

#include "terminationwatcher.h"

#include <QSocketNotifier>

#include <memory>

// SIGTERM, SIGINT and SIGHUP reach the event loop through a pipe written by
// the signal handler. Only one watcher may exist at a time; the previous
// handlers come back when it goes.
class PosixTerminationWatcher : public TerminationWatcher
{
    Q_OBJECT
public:
    explicit PosixTerminationWatcher(QObject *parent = nullptr);
    ~PosixTerminationWatcher() override;

    bool isWatching() const { return m_notifier != nullptr; }

private:
    void onReadable();

    // Goes before the pipe it watches is closed.
    std::unique_ptr<QSocketNotifier> m_notifier;
};
