#pragma once

#include <QObject>
#include <QString>

class PoolInterface;

// A unit of work a pool can start and stop. Made waiting (status 0) with a
// pool, it registers there at once; the pool never owns it.
class TaskInfoBase : public QObject
{
    Q_OBJECT
public:
    enum Status {
        Waiting = 0,
        Running = 1,
        Failed = 2,
        Succeeded = 3,
    };
    // Priority 1 goes before the other waiting tasks; any other value is normal.
    static constexpr int kPreferred = 1;
    static constexpr int kNormal = 0;

    TaskInfoBase(const QString &id, int priority, int status, PoolInterface *pool, QObject *parent = nullptr);

    QString id() const { return m_id; }
    int priority() const { return m_priority; }
    void setPriority(int priority) { m_priority = priority; }
    int status() const { return m_status; }
    PoolInterface *pool() const { return m_pool; }

    virtual void start() { }
    virtual void stop() { }
    // Tells the pool this task is done with its place among the running ones.
    virtual void finished();

protected:
    void setStatus(int status) { m_status = status; }

private:
    const QString m_id;
    int m_priority;
    int m_status;
    PoolInterface *const m_pool;
};
