#include "pagesaver.h"

#include <algorithm>

namespace {

const std::chrono::milliseconds lookEvery(10);
const std::chrono::seconds keepLookingFor(5);

} // namespace

PageSaver::PageSaver(std::shared_ptr<const SaveFolder> folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{ }

PageSaver::~PageSaver()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PageSaver::save(SaveFolder::PageSnapshot snapshot)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Only a save not yet started may take a newer one in: the one being
        // written holds the page as it was.
        const auto waiting = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job &job) {
            const SaveFolder::PageSnapshot &first = job.saves.first();
            return first.pageId == snapshot.pageId && first.folder == snapshot.folder;
        });
        if (waiting != m_jobs.end())
            waiting->saves.append(std::move(snapshot));
        else
            m_jobs.push_back(Job {{std::move(snapshot)}});
        if (!m_thread.joinable())
            m_thread = std::thread(&PageSaver::run, this);
        if (!m_asleep)
            return;
    }
    m_changed.notify_all();
}

void PageSaver::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto lastWrite = std::chrono::steady_clock::now();
    for (;;) {
        const auto hasWork = [this] {
            return m_stopping || !m_jobs.empty();
        };
        // Waking a sleeping thread can cost the waker a few hundred
        // microseconds (an interrupt to another processor, dearer still in a
        // virtual machine). While saves keep coming the thread looks for work
        // itself, so that the GUI thread hands a save over without waking it.
        if (std::chrono::steady_clock::now() - lastWrite < keepLookingFor) {
            m_changed.wait_for(lock, lookEvery, hasWork);
            if (!hasWork())
                continue;
        } else {
            m_asleep = true;
            m_changed.wait(lock, hasWork);
            m_asleep = false;
        }
        if (m_jobs.empty())
            return;
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_writing = true;
        lock.unlock();
        const SaveFolder::Outcome outcome = m_folder->write(job.saves);
        lock.lock();
        lastWrite = std::chrono::steady_clock::now();
        m_writing = false;
        const bool firstAnswer = m_answers.empty();
        m_answers.push_back(Answer {outcome, int(job.saves.size())});
        if (firstAnswer)
            QMetaObject::invokeMethod(this, &PageSaver::deliver, Qt::QueuedConnection);
        m_changed.notify_all();
    }
}

void PageSaver::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_writing; });
}

void PageSaver::flush()
{
    waitUntilIdle();
    deliver();
}

void PageSaver::deliver()
{
    std::deque<Answer> answers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        answers.swap(m_answers);
    }
    for (const Answer &answer : answers)
        emit written(answer.outcome, answer.requests);
}
