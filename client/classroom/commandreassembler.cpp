/*
 * Collects chunks in m_entries until a message has as many distinct pieces as its count, then
 * joins them and forgets the entry. Each received message first clears out expired entries, so no
 * timer is needed, but stale ones stay until something arrives. m_heldChars is the sum of chars
 * over the entries, so whatever erases an entry must subtract its share.
 */
#include "commandreassembler.h"

#include "commandwire.h"

CommandReassembler::CommandReassembler(const Limits &limits)
    : m_limits(limits)
{ }

QString CommandReassembler::receive(quint32 senderUid, const QString &message, qint64 nowMs)
{
    expire(nowMs);
    CommandWire::Chunk chunk;
    switch (CommandWire::parseChunk(message, m_limits.maxChunks, &chunk)) {
    case CommandWire::ChunkParse::NotChunk:
        return message;
    case CommandWire::ChunkParse::Malformed:
        return {};
    case CommandWire::ChunkParse::Chunk:
        break;
    }

    const Key key(senderUid, chunk.counter);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        // At the default limit of 16, the one longest without a piece goes before the new one
        // enters, so 16 remain.
        if (m_entries.size() >= m_limits.maxMessages)
            dropOldestBut(key);
        found = m_entries.insert(key, Entry());
        found->count = chunk.count;
    }
    Entry &entry = found.value();
    // Refreshed before the checks below, so even a repeated piece keeps its message from expiring.
    entry.lastMs = nowMs;
    // A piece that disagrees with its message's count, or came before, adds nothing.
    if (chunk.count != entry.count || entry.pieces.contains(chunk.index))
        return {};
    // What is held is counted by whole messages: the piece keeps its message.
    entry.chars += message.size();
    m_heldChars += message.size();
    entry.pieces.insert(chunk.index, Piece {message, chunk.pieceStart, chunk.pieceLength});
    if (entry.pieces.size() < entry.count) {
        // Other messages are given up first, oldest first; the one just extended goes only if it
        // exceeds the limit alone.
        while (m_heldChars > m_limits.maxHeldChars && m_entries.size() > 1)
            dropOldestBut(key);
        if (m_heldChars > m_limits.maxHeldChars)
            remove(key);
        return {};
    }

    QString whole;
    // An upper estimate, since chars also counts the text around each piece.
    whole.reserve(int(entry.chars));
    // The map runs in index order, so the order of arrival does not matter.
    for (const Piece &piece : qAsConst(entry.pieces))
        whole.append(piece.message.constData() + piece.start, piece.length);
    // Only after the copy: this destroys the entry and the pieces read above.
    remove(key);
    // A reassembled text is read as a batch, never as a chunk again.
    return whole;
}

void CommandReassembler::forgetSender(quint32 senderUid)
{
    dropWhere([senderUid](const Key &key, const Entry &) { return key.first == senderUid; });
}

void CommandReassembler::expire(qint64 nowMs)
{
    // An entry exactly expiryMs old is still kept.
    dropWhere([this, nowMs](const Key &, const Entry &entry) { return nowMs - entry.lastMs > m_limits.expiryMs; });
}

void CommandReassembler::dropWhere(const std::function<bool(const Key &, const Entry &)> &condition)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (condition(it.key(), it.value())) {
            m_heldChars -= it->chars;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void CommandReassembler::dropOldestBut(const Key &keep)
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it.key() != keep && (oldest == m_entries.end() || it->lastMs < oldest->lastMs))
            oldest = it;
    }
    if (oldest != m_entries.end()) {
        m_heldChars -= oldest->chars;
        m_entries.erase(oldest);
    }
}

void CommandReassembler::remove(const Key &key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    m_heldChars -= found->chars;
    m_entries.erase(found);
}
