/*
 * Serves machine facts from one struct that a test edits while other threads read it. The plain
 * getters each copy the whole struct through facts() and pick a field, so two getters in a row may
 * straddle an edit. machineTimes() takes the lock itself instead, because it also counts the read
 * and uses up a queued answer.
 */
#pragma once

#include "machinefacts.h"

#include <deque>
#include <mutex>

// Machine facts a test sets; any thread may read them.
class FakeMachineFacts : public MachineFacts
{
public:
    struct Facts
    {
        std::string cpuName = "Fake CPU";
        // A reading of all zeros, which counts as a success; set it to nullopt to play a machine
        // whose times cannot be read.
        std::optional<ProcCpuTimes> machineTimes = ProcCpuTimes();
        std::optional<uint64_t> processCpuTime = 0;
        uint64_t wallClock = 0;
        int processorCount = 1;
        std::optional<uint64_t> processResidentBytes = 0;
        std::optional<ProcMemory> memory = ProcMemory();
        int threadCount = 1;
        std::string osName = "Fake OS";
        std::string gpuName;
        int screenWidth = 0;
        int screenHeight = 0;
        double screenScale = 1.0;
    };

    Facts facts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_facts;
    }
    // Runs edit under the lock, so several fields change as one step for the readers. The edit
    // must not call back into this object: the mutex is not recursive.
    template<typename F> void change(F edit)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        edit(m_facts);
    }
    // The next machine-time reads answer these in turn, then the facts'.
    void queueMachineTimes(std::deque<ProcCpuTimes> times)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces what is left of an earlier queue instead of adding to it.
        m_queued = std::move(times);
    }
    // How often the machine times were read.
    int machineReads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_machineReads;
    }

    std::string cpuName() override { return facts().cpuName; }
    std::optional<ProcCpuTimes> machineTimes() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts queued answers and plain ones alike: with two times queued, three reads give both
        // in order, then m_facts.machineTimes, and the count is 3.
        ++m_machineReads;
        if (m_queued.empty())
            return m_facts.machineTimes;
        const ProcCpuTimes next = m_queued.front();
        m_queued.pop_front();
        return next;
    }
    std::optional<uint64_t> processCpuTime() override { return facts().processCpuTime; }
    uint64_t wallClock() override { return facts().wallClock; }
    int processorCount() override { return facts().processorCount; }
    std::optional<uint64_t> processResidentBytes() override { return facts().processResidentBytes; }
    std::optional<ProcMemory> memory() override { return facts().memory; }
    int threadCount() override { return facts().threadCount; }
    std::string osName() override { return facts().osName; }
    std::string gpuName() override { return facts().gpuName; }
    int screenWidth() override { return facts().screenWidth; }
    int screenHeight() override { return facts().screenHeight; }
    double screenScale() override { return facts().screenScale; }

private:
    mutable std::mutex m_mutex;
    Facts m_facts;
    std::deque<ProcCpuTimes> m_queued;
    int m_machineReads = 0;
};
