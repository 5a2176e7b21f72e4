#include "datagramoutbox.h"

namespace sdkserver {

DatagramOutbox::DatagramOutbox(int fd, DatagramLoss &loss)
    : m_loss(loss)
    , m_batch(fd)
{ }

void DatagramOutbox::add(const char *data, size_t size, const UdpAddress &to)
{
    if (m_loss.drop())
        return;
    m_batch.add(reinterpret_cast<const uint8_t *>(data), size, &to.storage, to.length);
}

void DatagramOutbox::flush()
{
    m_batch.flush();
}

} // namespace sdkserver
