#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The text forms of classroom commands on the signalling channel:
//   command  "<module>,<action>|-^-|<payload>"
//   batch    commands joined by "|+^+|" (one command alone has no marker)
//   chunk    "2,1,<counter>,<index>,<count>|~^~|<piece>" for a batch longer
//            than kChunkChars, cut into pieces of kChunkChars characters.
// The markers are not escaped: a payload must not contain any of them.
namespace CommandWire {

constexpr int kChunkChars = 6000;

QLatin1String commandMarker();
QLatin1String batchMarker();
QLatin1String chunkMarker();

QString commandText(int moduleCode, int actionCode, const QString &payload);
QString batchText(const QStringList &commandTexts);
// The chunk messages of a batch, in index order; the batch alone when it fits.
// A cut never parts the two halves of a character outside the basic plane:
// each piece is encoded on its own, and half a character would not survive.
QStringList messageTexts(const QString &batch, quint32 counter);

struct Chunk
{
    quint32 counter = 0;
    int index = 0;
    int count = 0;
    int pieceStart = 0; // the piece is message.mid(pieceStart, pieceLength)
    int pieceLength = 0;
};
enum class ChunkParse { NotChunk, Chunk, Malformed };
// A header needs five comma-separated fields, of which the last three are
// whole numbers: the counter, an index in 0..count-1 and a count in 1..maxCount;
// the piece holds at most kChunkChars characters.
ChunkParse parseChunk(const QString &message, int maxCount, Chunk *chunk);

struct Command
{
    quint32 moduleCode = 0;
    quint32 actionCode = 0;
    QString payload;
};
// Reads one command text; false when it has no marker or no "," before it.
// A code that is not a number reads as 0; a payload is cut at a second marker.
bool parseCommand(const QStringRef &text, Command *command);
inline bool parseCommand(const QString &text, Command *command)
{
    return parseCommand(QStringRef(&text), command);
}

// The commands of a batch text in order; *invalid counts the parts that are no command.
QVector<Command> parseBatch(const QString &batch, int *invalid);

} // namespace CommandWire
