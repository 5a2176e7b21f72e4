/*
 * Queues a copy of the board with the function that turns it into bytes, which runs on the queue's
 * thread. Done is not called there: it comes back beside the bytes, for the owner to call.
 */
#include "boardreader.h"

BoardReader::BoardReader(std::function<void()> finishedWaiting)
    : m_reads(
        "board-reader", decltype(m_reads)::AtStop::DropThem, [this](std::vector<Queued> &reads) { build(reads); },
        std::move(finishedWaiting))
{ }

BoardReader::~BoardReader() = default;

void BoardReader::read(const BoardPages &pages, Build build, Done done)
{
    m_reads.post({pages, std::move(build), std::move(done)});
}

std::vector<std::pair<BoardReader::Done, QByteArray>> BoardReader::takeFinished()
{
    return m_reads.takeFinished();
}

void BoardReader::build(std::vector<Queued> &reads)
{
    for (Queued &read : reads) {
        // Asked between two reads, as a build under way is not broken off.
        if (m_reads.stopping())
            return;
        const QByteArray built = read.build(read.pages);
        read.pages = BoardPages(); // let go of the shared pages here, not on the owner's thread
        m_reads.finish({{std::move(read.done), built}});
    }
}
