#pragma once

#include "boardpages.h"
#include "jobqueue.h"

#include <QByteArray>

#include <functional>
#include <utility>
#include <vector>

// Turns boards into the bytes a read answers on a thread of its own: a board
// of ten thousand records takes most of a second, which the thread that
// relays signalling and media must not spend. Each read gets the board as it
// was handed over; changes after that do not reach it (the pages are shared
// until the owner changes its own, which then copies them).
class BoardReader
{
public:
    using Build = std::function<QByteArray(const BoardPages &)>;
    using Done = std::function<void(const QByteArray &)>;

    // finishedWaiting is called on the reader's thread when reads have
    // finished; the owner then takes them with takeFinished on its own.
    explicit BoardReader(std::function<void()> finishedWaiting);
    // Ends once the read under way is built; the ones still queued are dropped.
    ~BoardReader();

    void read(const BoardPages &pages, Build build, Done done);
    // The finished reads with what they built, in the order they were asked for.
    std::vector<std::pair<Done, QByteArray>> takeFinished();

private:
    struct Queued
    {
        BoardPages pages;
        Build build;
        Done done;
    };

    void build(std::vector<Queued> &reads);

    JobQueue<Queued, std::pair<Done, QByteArray>> m_reads; // last: its thread starts once the rest is made
};
