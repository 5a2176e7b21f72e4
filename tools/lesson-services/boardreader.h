#pragma once

#include "boardpages.h"

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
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
    // Ends the read under way; the ones still queued are dropped.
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

    void run();

    std::function<void()> m_finishedWaiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Queued> m_queue; // under m_mutex
    std::vector<std::pair<Done, QByteArray>> m_finished; // under m_mutex
    bool m_stopping = false; // under m_mutex
    std::thread m_thread; // last: it starts once the rest is made
};
