#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The part of one hand-over that reached or did not reach the file: the
// queued bytes, with the note of dropped lines where they were.
struct LogBatch
{
    std::string bytes;
    size_t noteBegin = 0;
    size_t noteSize = 0;
    uint64_t noteDroppedLines = 0;
};

// Log lines waiting for the disk, oldest first, held within a byte budget:
// while the disk takes nothing the oldest whole lines go, and how many went
// is counted for one note once the file takes lines again. The front may be
// the rest of a line whose start already is in the file; that rest is never
// dropped, so every line in the file stays whole. Not thread-safe: the
// writer's mutex guards it.
class LogBacklog
{
public:
    static constexpr size_t kDefaultBudgetBytes = 4 * 1024 * 1024;

    bool empty() const { return m_bytes.empty(); }
    size_t sizeBytes() const { return m_bytes.size(); }
    uint64_t droppedLines() const { return m_droppedLines; }
    bool isHalfFull() const { return m_bytes.size() >= m_budgetBytes / 2; }
    void setBudgetBytes(size_t budgetBytes);

    void append(const std::string &line);
    // Moves every queued byte into batch, note (a whole line, empty when
    // nothing was dropped) in the gap the dropped lines left. The backlog
    // keeps batch's old storage for the lines that follow.
    void takeAll(LogBatch &batch, const std::string &note);
    // What the file did not take goes back in front of the lines queued since;
    // a note that never reached the file goes back to being a count.
    void putBack(LogBatch &batch, size_t writtenBytes);

private:
    void dropOldest();

    std::string m_bytes;
    size_t m_budgetBytes = kDefaultBudgetBytes;
    uint64_t m_droppedLines = 0;
    bool m_fileEndsMidLine = false;
};
