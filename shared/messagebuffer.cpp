/*
 * Finds the end of a JSON message in bytes that arrive in pieces. Appending scans just the new
 * bytes, with depth and string state kept between calls; taking the message resets them.
 */
#include "messagebuffer.h"

#include <utility>

void MessageBuffer::append(const QByteArray &bytes)
{
    const int from = m_bytes.size();
    m_bytes.append(bytes);
    scan(from);
}

QByteArray MessageBuffer::take()
{
    QByteArray bytes = std::exchange(m_bytes, QByteArray());
    if (m_whole) {
        bytes.truncate(m_end);
    }
    *this = MessageBuffer();
    return bytes;
}

void MessageBuffer::scan(int from)
{
    for (int i = from; i < m_bytes.size() && !m_whole && !m_unstructured; ++i) {
        const char c = m_bytes.at(i);
        if (!m_started) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                continue;
            }
            m_started = true;
            // Text that opens with neither bracket stops the scan, so m_whole stays false and take
            // returns all the bytes.
            m_unstructured = c != '{' && c != '[';
            m_depth = 1;
        } else if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == '\\') {
                m_escaped = true;
            } else if (c == '"') {
                m_inString = false;
            }
        } else if (c == '"') {
            // Brackets inside a string do not count: {"a":"}"} is whole at its ninth byte, not its
            // seventh, which makes m_end 9.
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if (c == '}' || c == ']') {
            m_whole = --m_depth == 0;
            m_end = i + 1;
        }
    }
}
