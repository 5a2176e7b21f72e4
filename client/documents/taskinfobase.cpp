/*
 * Ties a unit of work to its pool: it registers while still under construction, before any
 * subclass part exists, and finished reports it back.
 */
#include "taskinfobase.h"

#include "poolinterface.h"

TaskInfoBase::TaskInfoBase(const QString &id, int priority, int status, PoolInterface *pool, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_priority(priority)
    , m_status(status)
    , m_pool(pool)
{
    if (m_status == Waiting && m_pool)
        m_pool->addTask(this);
}

void TaskInfoBase::finished()
{
    if (m_pool)
        m_pool->taskFinished(this);
}
