/*
 * Builds and reads the text forms of classroom commands. Outgoing text passes through commandText,
 * batchText and messageTexts, which cuts a long batch into numbered chunks; incoming text is read
 * by parseChunk and parseBatch. No state is kept between calls, so joining the pieces is the
 * caller's work and parseChunk reports only where a piece lies. parseBatch and parseCommand share
 * fillCommand and must agree on what a command is.
 */
#include "commandwire.h"

#include <QVector>

namespace CommandWire {

QLatin1String commandMarker()
{
    return QLatin1String("|-^-|");
}

QLatin1String batchMarker()
{
    return QLatin1String("|+^+|");
}

QLatin1String chunkMarker()
{
    return QLatin1String("|~^~|");
}

QString commandText(int moduleCode, int actionCode, const QString &payload)
{
    // Called for every stroke point: one allocation.
    char head[32];
    // Two ints of at most 11 characters, a comma and the five-character marker make 28, so 32
    // holds them with the final null. The marker is spelled out here and must match
    // commandMarker().
    const int headLength = qsnprintf(head, sizeof head, "%d,%d|-^-|", moduleCode, actionCode);
    QString text;
    text.reserve(headLength + payload.size());
    text.append(QLatin1String(head, headLength));
    text.append(payload);
    return text;
}

QString batchText(const QStringList &commandTexts)
{
    return commandTexts.join(batchMarker());
}

QStringList messageTexts(const QString &batch, quint32 counter)
{
    if (batch.size() <= kChunkChars)
        return {batch};
    QVector<QStringRef> pieces;
    pieces.reserve(batch.size() / kChunkChars + 2);
    // A batch of 14500 characters gives pieces of 6000, 6000 and 2500. If the last character of a
    // full piece is a high surrogate, that piece takes 5999 and the next one starts with the
    // surrogate.
    for (int start = 0; start < batch.size();) {
        int length = qMin(kChunkChars, batch.size() - start);
        if (start + length < batch.size() && batch.at(start + length - 1).isHighSurrogate())
            --length;
        pieces << batch.midRef(start, length);
        start += length;
    }
    // With counter 7 and three pieces, the first header reads "2,1,7,0,3|~^~|"; only the index
    // differs between the chunks.
    const QString head = QStringLiteral("2,1,") + QString::number(counter) + QLatin1Char(',');
    const QString tail = QLatin1Char(',') + QString::number(pieces.size()) + chunkMarker();
    QStringList chunks;
    chunks.reserve(pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        QString chunk;
        chunk.reserve(head.size() + 8 + tail.size() + pieces[i].size());
        chunk.append(head).append(QString::number(i)).append(tail).append(pieces[i]);
        chunks << chunk;
    }
    return chunks;
}

ChunkParse parseChunk(const QString &message, int maxCount, Chunk *chunk)
{
    const int marker = message.indexOf(chunkMarker());
    if (marker < 0)
        return ChunkParse::NotChunk;
    // Past this point each failure is Malformed, not NotChunk, and *chunk may be partly filled by
    // then. The first two fields are counted but their values are not checked.
    const QVector<QStringRef> fields = message.leftRef(marker).split(QLatin1Char(','));
    if (fields.size() != 5)
        return ChunkParse::Malformed;
    bool counterOk = false, indexOk = false, countOk = false;
    chunk->counter = fields[2].toUInt(&counterOk);
    chunk->index = fields[3].toInt(&indexOk);
    chunk->count = fields[4].toInt(&countOk);
    if (!counterOk || !indexOk || !countOk || chunk->count < 1 || chunk->count > maxCount || chunk->index < 0
        || chunk->index >= chunk->count)
        return ChunkParse::Malformed;
    // The piece ends at a further marker, as a split would cut it.
    chunk->pieceStart = marker + chunkMarker().size();
    const int next = message.indexOf(chunkMarker(), chunk->pieceStart);
    chunk->pieceLength = (next < 0 ? message.size() : next) - chunk->pieceStart;
    // No sender cuts longer pieces; a longer one would only inflate what is held.
    return chunk->pieceLength <= kChunkChars ? ChunkParse::Chunk : ChunkParse::Malformed;
}

namespace {

bool fillCommand(const QStringRef &head, const QStringRef &payload, Command *command)
{
    // For the head "2,5,9" the module is 2 and the action 5; what follows the second comma is
    // ignored. Without a second comma, the length -1 takes the rest of the head.
    const int comma = head.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    const int secondComma = head.indexOf(QLatin1Char(','), comma + 1);
    command->moduleCode = head.left(comma).toUInt();
    command->actionCode = head.mid(comma + 1, secondComma < 0 ? -1 : secondComma - comma - 1).toUInt();
    command->payload = payload.toString();
    return true;
}

} // namespace

bool parseCommand(const QStringRef &text, Command *command)
{
    const int marker = text.indexOf(commandMarker());
    if (marker < 0)
        return false;
    const int payloadStart = marker + commandMarker().size();
    const int next = text.indexOf(commandMarker(), payloadStart);
    return fillCommand(text.left(marker), text.mid(payloadStart, next < 0 ? -1 : next - payloadStart), command);
}

QVector<Command> parseBatch(const QString &batch, int *invalid)
{
    // One pass over the text, stopping only at '|', with the result of a
    // split at the batch marker and parseCommand on each part (which would
    // read every payload twice).
    QVector<Command> commands;
    *invalid = 0;
    const int size = batch.size();
    const int markerSize = commandMarker().size();
    const auto markerAt = [&](int pos, QLatin1String marker) {
        return pos + marker.size() <= size && QStringView(batch.constData() + pos, marker.size()) == marker;
    };
    int partStart = 0;
    int first = -1; // the part's first command marker
    int second = -1; // the next one, which ends the payload
    // In "1,2|-^-|+^+|" the two markers share a bar: the command marker starts at 3 and would end
    // at 8, but the part ends at 7, so the part counts as invalid.
    const auto finishPart = [&](int partEnd) {
        // A marker that runs into the batch marker is not inside the part.
        if (first >= 0 && first + markerSize > partEnd)
            first = -1;
        if (second >= 0 && second + markerSize > partEnd)
            second = -1;
        Command command;
        if (first >= 0
            && fillCommand(batch.midRef(partStart, first - partStart),
                           batch.midRef(first + markerSize, (second < 0 ? partEnd : second) - first - markerSize),
                           &command))
            commands << std::move(command);
        else
            ++*invalid;
    };
    int pos = 0;
    while ((pos = batch.indexOf(QLatin1Char('|'), pos)) >= 0) {
        if (markerAt(pos, batchMarker())) {
            finishPart(pos);
            pos += batchMarker().size();
            partStart = pos;
            first = second = -1;
            continue;
        }
        // Later markers cannot change the result once two are known. The distance check stops
        // "|-^-|-^-|" from counting as two markers that share the middle bar.
        if (second < 0 && markerAt(pos, commandMarker())) {
            if (first < 0)
                first = pos;
            else if (pos >= first + markerSize)
                second = pos;
        }
        // Steps by one character, not by a marker's length, because the bar that closes a command
        // marker may open a batch marker.
        ++pos;
    }
    // The last part has no batch marker after it. An empty batch therefore still makes one part,
    // which counts as invalid.
    finishPart(size);
    return commands;
}

} // namespace CommandWire
