#include "heapreleaseafterreturn.h"

#include "heaprelease.h"
#include "log/tavrolog.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

HeapReleaseAfterReturn::HeapReleaseAfterReturn(std::unique_ptr<HeapRelease> heap, int settleMs, QObject *parent)
    : QObject(parent)
    , m_heap(std::move(heap))
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMs);
    connect(m_settle, &QTimer::timeout, this, &HeapReleaseAfterReturn::release);
}

HeapReleaseAfterReturn::~HeapReleaseAfterReturn() = default;

void HeapReleaseAfterReturn::onClassBack()
{
    m_settle->start();
}

void HeapReleaseAfterReturn::release()
{
    // Trimming a heap of a few hundred MB takes a tenth of a second or more:
    // not on the GUI thread.
    QThreadPool::globalInstance()->start([heap = m_heap] {
        QElapsedTimer took;
        took.start();
        heap->releaseFreed();
        TLOG_INFO(QStringLiteral("the class came back: the memory its return freed went back to the system (%1 ms)")
                      .arg(took.elapsed()));
    });
}
