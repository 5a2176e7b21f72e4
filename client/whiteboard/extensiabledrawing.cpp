#include "extensiabledrawing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <utility>

namespace {

const QEvent::Type drainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Room for the points of a long stall of the GUI thread before the queue grows.
constexpr size_t queueReserve = 512;

} // namespace

ExtensiableDrawing::ExtensiableDrawing(const QString &manufacturer, const QString &version, QObject *parent)
    : QObject(parent)
    , m_manufacturer(manufacturer)
    , m_version(version)
{
    m_queued.reserve(queueReserve);
    m_batch.reserve(queueReserve);
}

ExtensiableDrawing::~ExtensiableDrawing() = default;

void ExtensiableDrawing::setMappingArea(const QRect &rect)
{
    std::lock_guard<std::mutex> lock(m_areaMutex);
    m_mappingArea = rect;
}

QRect ExtensiableDrawing::mappingArea() const
{
    std::lock_guard<std::mutex> lock(m_areaMutex);
    return m_mappingArea;
}

void ExtensiableDrawing::setVertical(bool vertical)
{
    std::lock_guard<std::mutex> lock(m_areaMutex);
    m_vertical = vertical;
}

bool ExtensiableDrawing::isVertical() const
{
    std::lock_guard<std::mutex> lock(m_areaMutex);
    return m_vertical;
}

bool ExtensiableDrawing::skipPacket()
{
    if (m_packetCounter < 2) {
        ++m_packetCounter;
        return true;
    }
    m_packetCounter = 0;
    return false;
}

void ExtensiableDrawing::deliver(const PenSample &sample)
{
    if (QThread::currentThread() == thread()) {
        drain();
        emitSample(sample);
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queued.push_back(sample);
        post = !std::exchange(m_wakePosted, true);
    }
    // One wake-up for whatever queues before the driver's thread gets to it.
    if (post)
        QCoreApplication::postEvent(this, new QEvent(drainEvent));
}

bool ExtensiableDrawing::event(QEvent *event)
{
    if (event->type() != drainEvent)
        return QObject::event(event);
    drain();
    return true;
}

void ExtensiableDrawing::drain()
{
    // A slot that spins the event loop must not start a second pass over the
    // same batch; the running pass picks up what arrives meanwhile.
    if (m_draining)
        return;
    m_draining = true;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_batch.swap(m_queued);
            m_wakePosted = false;
        }
        if (m_batch.empty())
            break;
        for (const PenSample &sample : m_batch)
            emitSample(sample);
        m_batch.clear();
    }
    m_draining = false;
}

void ExtensiableDrawing::emitSample(const PenSample &sample)
{
    emit sigLaserMove(sample.fx, sample.fy, sample.rawPressure);
    switch (sample.edge) {
    case PenSample::Down:
        emit sigHandleDown(m_manufacturer, m_version, sample.x, sample.y, sample.pressure);
        break;
    case PenSample::Move:
        emit sigHandleMove(m_manufacturer, m_version, sample.x, sample.y, sample.pressure);
        break;
    case PenSample::Up:
        emit sigHandleUp(m_manufacturer, m_version, sample.x, sample.y, sample.pressure);
        break;
    case PenSample::Hover:
        break;
    }
}
