#pragma once

#include <QByteArray>

// Gathers the bytes of one link message. The wire has no length or terminator,
// so a message is whole once its top-level JSON object (or array) has closed;
// anything else is whole only when the peer closes, which the owner knows.
// Scanning is incremental, so a large message arriving in many chunks costs
// one pass over its bytes.
class MessageBuffer
{
public:
    // Beyond this a peer is not sending a message of ours; the owner drops it.
    static constexpr int kMaxBytes = 64 * 1024 * 1024;

    void append(const QByteArray &bytes);
    bool isWhole() const { return m_whole; }
    bool isTooLarge() const { return m_bytes.size() > kMaxBytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // Hands out the message (bytes after a whole one belong to no message and are
    // dropped, as is anything after a zero byte once decoded) and starts over.
    QByteArray take();
    void clear() { take(); }

private:
    void scan(int from);

    QByteArray m_bytes;
    int m_end = 0; // one past the closing brace once whole
    int m_depth = 0;
    bool m_started = false;
    bool m_unstructured = false;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_whole = false;
};
