#pragma once

#include "poolinterface.h"

#include <QHash>
#include <QList>
#include <QObject>

// Runs at most five tasks at a time, one preferred task first, on the
// caller's thread: no threads or timers of its own, and no lock, so every
// call belongs on the thread that owns the pool. Tasks are not owned; one
// that is destroyed while registered is forgotten.
class TaskPoolManager : public QObject, public PoolInterface
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 5;

    explicit TaskPoolManager(QObject *parent = nullptr);

    // Appends to the waiting tasks unless this very object is already there
    // or running; does not schedule.
    void addTask(TaskInfoBase *task) override;
    void schedule() override;
    // Removes the task from the running ones (when there) and schedules.
    void taskFinished(TaskInfoBase *task) override;
    // Stops the running tasks and forgets all; deletes none.
    void clear() override;

    QList<TaskInfoBase *> running() const { return m_running; }
    QList<TaskInfoBase *> waiting() const { return m_waiting; }

private slots:
    void forgetTask(QObject *object);

private:
    // Starts the task when it still waits to run; drops it from waiting either way.
    void takeFromWaiting(int index);

    QList<TaskInfoBase *> m_running;
    QList<TaskInfoBase *> m_waiting;
    // Every task ever added, by its QObject address, for forgetTask.
    QHash<const QObject *, TaskInfoBase *> m_registered;
};
