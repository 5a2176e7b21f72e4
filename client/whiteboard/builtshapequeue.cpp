#include "builtshapequeue.h"

#include <nyDraw/logicalshape.h>

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

BuiltShapeQueue::BuiltShapeQueue(Sink sink, int batchBudgetMs, QObject *parent)
    : QObject(parent)
    , m_sink(std::move(sink))
    , m_batchBudgetNs(qint64(std::max(0, batchBudgetMs)) * 1000000)
{ }

// Shapes not handed over yet go with the queue; a queued drain dies with it.
BuiltShapeQueue::~BuiltShapeQueue() = default;

void BuiltShapeQueue::push(std::unique_ptr<LogicalShape> shape)
{
    if (!shape)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shapes.push_back(std::move(shape));
    drainSoon();
}

void BuiltShapeQueue::dispose(std::unique_ptr<LogicalShape> shape)
{
    if (!shape)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disposed.push_back(std::move(shape));
    drainSoon();
}

void BuiltShapeQueue::drainSoon()
{
    if (!m_drainPending) {
        m_drainPending = true;
        scheduleDrain();
    }
}

int BuiltShapeQueue::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_shapes.size());
}

void BuiltShapeQueue::scheduleDrain()
{
    QMetaObject::invokeMethod(this, &BuiltShapeQueue::drain, Qt::QueuedConnection);
}

std::unique_ptr<LogicalShape> BuiltShapeQueue::takeFirst()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shapes.empty()) {
        m_drainPending = false;
        return nullptr;
    }
    std::unique_ptr<LogicalShape> shape = std::move(m_shapes.front());
    m_shapes.pop_front();
    return shape;
}

void BuiltShapeQueue::drain()
{
    QElapsedTimer batch;
    batch.start();
    std::vector<std::unique_ptr<LogicalShape>> disposed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        disposed.swap(m_disposed);
    }
    disposed.clear();
    bool more = false;
    // At least one shape per batch, however small the budget.
    while (std::unique_ptr<LogicalShape> shape = takeFirst()) {
        m_sink(std::move(shape));
        if (batch.nsecsElapsed() >= m_batchBudgetNs) {
            std::lock_guard<std::mutex> lock(m_mutex);
            more = !m_shapes.empty();
            if (more)
                scheduleDrain();
            else
                m_drainPending = false;
            break;
        }
    }
    m_longestBatchNs = std::max(m_longestBatchNs, batch.nsecsElapsed());
    if (!more)
        emit sigEmptied();
}
