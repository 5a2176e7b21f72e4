#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One hand-over to the file: the queued bytes as they were queued, and the
// note of dropped lines, which belongs in front of bytes[noteAt]. The note
// travels beside the bytes so that a full disk never moves the backlog to
// make room for it.
struct LogBatch
{
    std::string bytes;
    std::string note; // empty when nothing was dropped
    size_t noteAt = 0;
    uint64_t noteDroppedLines = 0;

    // Bytes of the whole hand-over, the note included.
    size_t sizeBytes() const { return bytes.size() + note.size(); }

    // Hands the batch to write(data, size) in file order, as long as each part
    // is taken whole; write returns the bytes it took. Gives the bytes taken.
    template<typename Write> size_t writeWith(Write &&write) const
    {
        size_t done = write(bytes.data(), noteAt);
        if (done < noteAt)
            return done;
        const size_t noteDone = write(note.data(), note.size());
        done += noteDone;
        if (noteDone < note.size())
            return done;
        return done + write(bytes.data() + noteAt, bytes.size() - noteAt);
    }
};

// Log lines waiting for the disk, oldest first, held within a byte budget:
// while the disk takes nothing the oldest whole lines go, and how many went
// is counted for one note once the file takes lines again. The front may be
// the rest of a line whose start already is in the file; that rest is never
// dropped, so every line in the file stays whole. Storage past the budget is
// given back once the bytes in it are written or dropped. Not thread-safe:
// the writer's mutex guards it; the batch handed out is only read between
// takeAll and putBack, and append never touches it.
class LogBacklog
{
public:
    static constexpr size_t kDefaultBudgetBytes = 4 * 1024 * 1024;

    bool empty() const { return m_bytes.empty(); }
    size_t sizeBytes() const { return m_bytes.size(); }
    // What the backlog holds in memory, the batch's storage included.
    size_t storageBytes() const { return m_bytes.capacity() + m_batch.bytes.capacity() + m_batch.note.capacity(); }
    uint64_t droppedLines() const { return m_droppedLines; }
    bool isHalfFull() const { return m_bytes.size() >= m_budgetBytes / 2; }
    void setBudgetBytes(size_t budgetBytes);

    void append(const std::string &line);
    // Hands every queued byte over, with note (a whole line; left out when
    // nothing was dropped) where the dropped lines were. The backlog keeps
    // the batch's old storage for the lines that follow.
    const LogBatch &takeAll(const std::string &note);
    // writtenBytes of the batch, counted through its note, reached the file.
    // The rest goes back in front of the lines queued since; a note that never
    // reached the file goes back to being a count.
    void putBack(size_t writtenBytes);

private:
    void dropOldest();
    void giveBackStoragePastBudget(std::string &bytes) const;

    std::string m_bytes;
    LogBatch m_batch;
    size_t m_budgetBytes = kDefaultBudgetBytes;
    uint64_t m_droppedLines = 0;
    bool m_fileEndsMidLine = false;
};
