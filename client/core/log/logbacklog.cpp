#include "log/logbacklog.h"

#include <algorithm>

namespace {

// The rest of the line the file ends in the middle of, at the front of bytes.
size_t continuedLineBytes(const std::string &bytes, bool fileEndsMidLine)
{
    if (!fileEndsMidLine)
        return 0;
    const size_t end = bytes.find('\n');
    return end == std::string::npos ? bytes.size() : end + 1;
}

// The last of the first writtenBytes of batch, in file order; writtenBytes > 0.
char lastWrittenByte(const LogBatch &batch, size_t writtenBytes)
{
    const size_t at = writtenBytes - 1;
    if (at < batch.noteAt)
        return batch.bytes[at];
    if (at < batch.noteAt + batch.note.size())
        return batch.note[at - batch.noteAt];
    return batch.bytes[at - batch.note.size()];
}

} // namespace

void LogBacklog::setBudgetBytes(size_t budgetBytes)
{
    m_budgetBytes = budgetBytes;
    if (m_bytes.size() > m_budgetBytes)
        dropOldest();
}

void LogBacklog::append(const std::string &line)
{
    m_bytes += line;
    if (m_bytes.size() > m_budgetBytes)
        dropOldest();
}

void LogBacklog::giveBackStoragePastBudget(std::string &bytes) const
{
    if (bytes.capacity() > m_budgetBytes)
        bytes.shrink_to_fit();
}

void LogBacklog::dropOldest()
{
    // Down to three quarters of the budget, so that a full disk costs a move or
    // two of the backlog per quarter budget of new lines, not one per line.
    const size_t keepBytes = m_budgetBytes - m_budgetBytes / 4;
    if (m_bytes.size() <= keepBytes)
        return;
    const size_t begin = continuedLineBytes(m_bytes, m_fileEndsMidLine);
    size_t end = std::min(m_bytes.size(), begin + (m_bytes.size() - keepBytes));
    if (end <= begin)
        return;
    const size_t lineEnd = m_bytes.find('\n', end - 1);
    end = lineEnd == std::string::npos ? m_bytes.size() : lineEnd + 1;
    m_droppedLines += uint64_t(std::count(m_bytes.begin() + long(begin), m_bytes.begin() + long(end), '\n'));
    m_bytes.erase(begin, end - begin);
    giveBackStoragePastBudget(m_bytes);
}

const LogBatch &LogBacklog::takeAll(const std::string &note)
{
    m_batch.bytes.clear();
    m_batch.bytes.swap(m_bytes);
    m_batch.note.clear();
    m_batch.noteAt = 0;
    m_batch.noteDroppedLines = 0;
    if (m_droppedLines > 0 && !note.empty()) {
        m_batch.note = note;
        m_batch.noteAt = continuedLineBytes(m_batch.bytes, m_fileEndsMidLine);
        m_batch.noteDroppedLines = m_droppedLines;
        m_droppedLines = 0;
    }
    return m_batch;
}

void LogBacklog::putBack(size_t writtenBytes)
{
    std::string &rest = m_batch.bytes;
    writtenBytes = std::min(writtenBytes, m_batch.sizeBytes());
    if (writtenBytes > 0)
        m_fileEndsMidLine = lastWrittenByte(m_batch, writtenBytes) != '\n';
    if (writtenBytes == m_batch.sizeBytes()) {
        rest.clear();
        giveBackStoragePastBudget(rest);
        return;
    }
    size_t writtenLineBytes = writtenBytes;
    if (!m_batch.note.empty()) {
        if (writtenBytes <= m_batch.noteAt) {
            m_droppedLines += m_batch.noteDroppedLines;
        } else if (writtenBytes < m_batch.noteAt + m_batch.note.size()) {
            // The file ends inside the note: its rest is the line to finish
            // first. This moves the backlog once per note at most.
            rest.replace(0, m_batch.noteAt, m_batch.note, writtenBytes - m_batch.noteAt, std::string::npos);
            writtenLineBytes = 0;
        } else {
            writtenLineBytes = writtenBytes - m_batch.note.size();
        }
        m_batch.note.clear();
    }
    rest.erase(0, writtenLineBytes);
    rest += m_bytes;
    m_bytes.swap(rest);
    if (writtenLineBytes > 0)
        giveBackStoragePastBudget(m_bytes);
    if (m_bytes.size() > m_budgetBytes)
        dropOldest();
}
