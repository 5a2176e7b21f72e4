#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class LogicalShape;

// Shapes a worker thread built, handed to the GUI thread in batches. A batch
// runs until its time is used up, then the event loop gets its turn before
// the next one, so a board of thousands of shapes never holds the GUI thread
// for long. The shapes reach the sink in the order they were pushed.
class BuiltShapeQueue : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<void(std::unique_ptr<LogicalShape> shape)>;

    // Lives on the GUI thread; sink runs there.
    BuiltShapeQueue(Sink sink, int batchBudgetMs, QObject *parent = nullptr);
    ~BuiltShapeQueue() override;

    // From any thread.
    void push(std::unique_ptr<LogicalShape> shape);
    // From any thread: a shape built but not wanted, deleted on the GUI
    // thread. An item's destructor touches a table that all items share, and
    // the GUI thread's items use it unlocked.
    void dispose(std::unique_ptr<LogicalShape> shape);

    int pendingCount() const;
    // The longest batch so far, in nanoseconds: what a benchmark reports.
    qint64 longestBatchNs() const { return m_longestBatchNs; }

signals:
    // A batch handed over the last shape pushed so far.
    void sigEmptied();

private:
    void drain();
    // With m_mutex held: a drain is queued unless one is already.
    void drainSoon();
    void scheduleDrain();
    std::unique_ptr<LogicalShape> takeFirst();

    const Sink m_sink;
    const qint64 m_batchBudgetNs;
    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<LogicalShape>> m_shapes;
    std::vector<std::unique_ptr<LogicalShape>> m_disposed;
    // Set while a drain is queued or running; guarded by m_mutex.
    bool m_drainPending = false;
    qint64 m_longestBatchNs = 0;
};
