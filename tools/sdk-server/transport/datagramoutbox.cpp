/*
 * Gathers one turn's datagrams into a batch after asking whether each address is served and
 * letting the loss take its share. serves() answers from the turn's cache and asks through ask()
 * for what is missing; flush() sends the batch and empties the cache.
 */
#include "datagramoutbox.h"

#include <algorithm>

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
    // A datagram lost here still counts as sent: false is kept for an address no longer served.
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
    std::vector<UdpAddress> asked {to};
    if (m_askedAlong)
        for (const UdpAddress &along : m_askedAlong())
            asked.push_back(along);
    ask(asked);
    return m_servedThisTurn[to];
}

void DatagramOutbox::ask(const std::vector<UdpAddress> &addresses)
{
    if (!m_serves)
        return;
    std::vector<UdpAddress> unasked;
    for (const UdpAddress &address : addresses)
        if (m_servedThisTurn.count(address) == 0 && std::find(unasked.begin(), unasked.end(), address) == unasked.end())
            unasked.push_back(address);
    if (unasked.empty())
        return;
    const std::vector<bool> served = m_serves(unasked);
    // Answers are matched to addresses by position, so m_serves must return one for each.
    for (size_t i = 0; i < unasked.size(); ++i)
        m_servedThisTurn[unasked[i]] = served[i];
}

void DatagramOutbox::flush()
{
    m_batch.flush();
    m_servedThisTurn.clear();
}

} // namespace sdkserver
