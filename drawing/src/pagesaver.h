#pragma once

#include "savefolder.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Writes the saves of a drawing panel's pages on a thread of its own, one
// after the other in the order they were taken, so that the GUI thread never
// waits on the disk. A save waiting behind another of the same page is
// merged with it: the page's newer state wins, and each request still gets
// its answer. Answers come back on the thread the saver lives on.
class PageSaver : public QObject
{
    Q_OBJECT
public:
    // `folder` writes the saves.
    explicit PageSaver(std::shared_ptr<const SaveFolder> folder, QObject *parent = nullptr);
    // Waits for the saves taken so far to be written; their answers go
    // undelivered.
    ~PageSaver() override;

    void save(SaveFolder::PageSnapshot snapshot);
    // Waits for the saves taken so far to be written and delivers their
    // answers before it returns.
    void flush();

signals:
    // One per save requested: `requests` saves merged into one write.
    void written(const SaveFolder::Outcome &outcome, int requests);

private:
    // A save and the later saves of its page merged into it.
    struct Job
    {
        QList<SaveFolder::PageSnapshot> saves;
    };
    struct Answer
    {
        SaveFolder::Outcome outcome;
        int requests = 1;
    };

    void run();
    void waitUntilIdle();
    void deliver();

    const std::shared_ptr<const SaveFolder> m_folder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::deque<Answer> m_answers;
    bool m_writing = false;
    // Waiting for work until woken, rather than looking for it now and then.
    bool m_asleep = false;
    bool m_stopping = false;
    std::thread m_thread;
};
