#include "datagramoutbox.h"

namespace sdkserver {

DatagramOutbox::DatagramOutbox(int fd, DatagramLoss &loss, Serves serves)
    : m_loss(loss)
    , m_serves(std::move(serves))
    , m_batch(fd)
{ }

bool DatagramOutbox::add(const char *data, size_t size, const UdpAddress &to)
{
    if (!serves(to))
        return false;
    if (!m_loss.drop())
        m_batch.add(reinterpret_cast<const uint8_t *>(data), size, &to.storage, to.length);
    return true;
}

bool DatagramOutbox::serves(const UdpAddress &to)
{
    if (!m_serves)
        return true;
    const auto known = m_servedThisTurn.find(to);
    if (known != m_servedThisTurn.end())
        return known->second;
    return m_servedThisTurn[to] = m_serves(to);
}

void DatagramOutbox::flush()
{
    m_batch.flush();
    m_servedThisTurn.clear();
}

} // namespace sdkserver
