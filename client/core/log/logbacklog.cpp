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

void LogBacklog::dropOldest()
{
    // Down to three quarters of the budget, so that a full disk costs one move
    // of the backlog per quarter budget of new lines, not one per line.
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
}

void LogBacklog::takeAll(LogBatch &batch, const std::string &note)
{
    batch.bytes.clear();
    batch.bytes.swap(m_bytes);
    batch.noteBegin = 0;
    batch.noteSize = 0;
    batch.noteDroppedLines = 0;
    if (m_droppedLines == 0 || note.empty())
        return;
    batch.noteBegin = continuedLineBytes(batch.bytes, m_fileEndsMidLine);
    batch.noteSize = note.size();
    batch.noteDroppedLines = m_droppedLines;
    batch.bytes.insert(batch.noteBegin, note);
    m_droppedLines = 0;
}

void LogBacklog::putBack(LogBatch &batch, size_t writtenBytes)
{
    std::string &rest = batch.bytes;
    writtenBytes = std::min(writtenBytes, rest.size());
    if (writtenBytes > 0)
        m_fileEndsMidLine = rest[writtenBytes - 1] != '\n';
    if (writtenBytes == rest.size())
        return;
    if (batch.noteSize > 0 && writtenBytes <= batch.noteBegin) {
        rest.erase(batch.noteBegin, batch.noteSize);
        m_droppedLines += batch.noteDroppedLines;
    }
    rest.erase(0, writtenBytes);
    rest += m_bytes;
    m_bytes.swap(rest);
    if (m_bytes.size() > m_budgetBytes)
        dropOldest();
}
