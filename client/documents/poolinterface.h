#pragma once

class TaskInfoBase;

// What a task reports to and registers with. The base does nothing; a pool
// that runs tasks implements schedule.
class PoolInterface
{
public:
    virtual ~PoolInterface() = default;

    virtual void taskFinished(TaskInfoBase *task) { (void)task; }
    virtual void addTask(TaskInfoBase *task) { (void)task; }
    virtual void schedule() = 0;
    virtual void clear() { }
};
