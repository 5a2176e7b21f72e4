#pragma once

#include <QObject>

#include <memory>

class HeapRelease;
class QTimer;

// Each time the class comes back the client fetches anew what it shows (the
// board with every stroke, the page, both pictures) and lays the page out
// again, and the allocator keeps the peak of that work: freed, but resident,
// so that a client's memory climbs with its returns. Once a return has
// settled, what was freed goes back to the system; a return that comes
// meanwhile puts the release off until it has settled too.
class HeapReleaseAfterReturn : public QObject
{
    Q_OBJECT
public:
    // Long enough for a return's fetches on a slow network.
    static constexpr int kSettleMs = 10000;

    HeapReleaseAfterReturn(std::unique_ptr<HeapRelease> heap, int settleMs, QObject *parent = nullptr);
    ~HeapReleaseAfterReturn() override;

public slots:
    void onClassBack();

private:
    void release();

    // Shared with a release under way on the thread pool.
    std::shared_ptr<HeapRelease> m_heap;
    QTimer *m_settle;
};
