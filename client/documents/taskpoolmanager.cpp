#include "taskpoolmanager.h"

#include "taskinfobase.h"

TaskPoolManager::TaskPoolManager(QObject *parent)
    : QObject(parent)
{ }

void TaskPoolManager::addTask(TaskInfoBase *task)
{
    if (!task || m_running.contains(task) || m_waiting.contains(task))
        return;
    m_waiting.append(task);
    m_registered.insert(task, task);
    connect(task, &QObject::destroyed, this, &TaskPoolManager::forgetTask, Qt::UniqueConnection);
}

void TaskPoolManager::takeFromWaiting(int index)
{
    TaskInfoBase *task = m_waiting.takeAt(index);
    if (task->status() != TaskInfoBase::Waiting)
        return;
    // Running before it starts: a task that finishes inside start is found there.
    m_running.append(task);
    task->start();
}

void TaskPoolManager::schedule()
{
    if (m_running.size() >= kMaxRunning)
        return;
    for (int i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting.at(i)->priority() == TaskInfoBase::kPreferred) {
            takeFromWaiting(i);
            break;
        }
    }
    while (!m_waiting.isEmpty() && m_running.size() < kMaxRunning)
        takeFromWaiting(0);
}

void TaskPoolManager::taskFinished(TaskInfoBase *task)
{
    m_running.removeOne(task);
    schedule();
}

void TaskPoolManager::clear()
{
    const QList<TaskInfoBase *> running = m_running;
    m_running.clear();
    m_waiting.clear();
    for (TaskInfoBase *task : running)
        task->stop();
}

void TaskPoolManager::forgetTask(QObject *object)
{
    // The task is already being destroyed, its own part gone: it is found
    // by the address it was registered under, never cast back.
    TaskInfoBase *task = m_registered.take(object);
    if (!task)
        return;
    m_running.removeAll(task);
    m_waiting.removeAll(task);
}
