/*
 * Finds the version note in an ELF image and returns its key and value strings. The overloads for
 * a byte array and a file wrap their input as a byte source for the main parse, which checks the
 * header, loads the section table and passes note sections to searchNotes. The first note with the
 * right owner and type decides the result through parseDescriptor. A malformed note or a failed
 * fetch ends the search with false, and the caller's map is written only on success.
 */
#include "elfversionresource.h"

#include <QFile>
#include <QStringList>

#include <limits>

#include <cstring>

namespace {

constexpr quint32 kSectionTypeNote = 7; // SHT_NOTE
constexpr quint32 kVersionNoteType = 1;
constexpr char kVersionNoteOwner[] = "Orbi"; // with its NUL: the note's name
constexpr char kElfMagic[] = {0x7f, 'E', 'L', 'F'};
constexpr quint64 kElfHeaderSize = 0x40;
// A version note is a few dozen bytes; larger note sections are someone else's.
constexpr quint64 kMaxNoteSection = 1 << 20;

// Fixed-width reads in the image's byte order from a block of it; each read
// checks that its bytes lie inside the block.
class BlockReader
{
public:
    BlockReader(const QByteArray &block, bool bigEndian)
        : m_block(block)
        , m_bigEndian(bigEndian)
    { }

    quint64 size() const { return quint64(m_block.size()); }
    // Does no range check, unlike read; searchNotes compares offsets with the section's end first.
    const char *at(quint64 offset) const { return m_block.constData() + offset; }

    quint64 read(quint64 offset, int width) const
    {
        // Comparing with the remaining size avoids a sum that could overflow. A read outside the
        // block gives 0, the same as a stored zero.
        if (offset > size() || quint64(width) > size() - offset)
            return 0;
        quint64 result = 0;
        for (int i = 0; i < width; ++i) {
            // The most significant byte is taken first. In little-endian order the bytes 34 12 are
            // read from the back, giving 0x1234.
            const int index = m_bigEndian ? i : width - 1 - i;
            result = (result << 8) | uchar(m_block.at(int(offset) + index));
        }
        return result;
    }

private:
    // Held by reference, so the block must outlive the reader.
    const QByteArray &m_block;
    bool m_bigEndian;
};

// Where the section table and a section header's fields lie, by ELF class.
struct Layout
{
    int addressWidth; // 4 or 8
    quint64 sectionTableOffsetAt;
    quint64 sectionEntrySizeAt;
    quint64 sectionCountAt;
    quint64 minSectionEntrySize;
    quint64 typeAt; // inside a section header
    quint64 offsetAt;
    quint64 sizeAt;
    quint64 alignAt;
};

constexpr Layout kElf32 {4, 0x20, 0x2E, 0x30, 40, 4, 16, 20, 32};
constexpr Layout kElf64 {8, 0x28, 0x3A, 0x3C, 64, 4, 24, 32, 48};

quint64 alignUp(quint64 value, quint64 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The descriptor: key, value, key, value..., each ending in a NUL.
bool parseDescriptor(const char *data, quint64 size, QMap<QString, QString> *strings)
{
    // The final NUL guarantees that the last string is closed, as the loop takes a text only when
    // it meets one.
    if (size == 0 || data[size - 1] != 0)
        return false;
    QStringList texts;
    quint64 start = 0;
    for (quint64 i = 0; i < size; ++i) {
        if (data[i] != 0)
            continue;
        texts.append(QString::fromUtf8(data + start, int(i - start)));
        start = i + 1;
    }
    // An odd count means a key without a value. An empty value is accepted, an empty key is not.
    if (texts.size() % 2 != 0)
        return false;
    QMap<QString, QString> result;
    for (int i = 0; i < texts.size(); i += 2) {
        if (texts.at(i).isEmpty())
            return false;
        // A repeated key keeps its last value.
        result.insert(texts.at(i), texts.at(i + 1));
    }
    *strings = result;
    return true;
}

enum class NoteSearch { NotHere, Found, Malformed };

NoteSearch searchNotes(const BlockReader &section, quint64 alignment, QMap<QString, QString> *strings)
{
    const quint64 end = section.size();
    quint64 at = 0;
    // Three 4-byte fields make up the 12-byte header. The subtraction cannot wrap, because the
    // loop is left once at passes end.
    while (end - at >= 12) {
        const quint64 nameSize = section.read(at, 4);
        const quint64 descSize = section.read(at + 4, 4);
        const quint64 type = section.read(at + 8, 4);
        // The alignment is of offsets in the section: with 8, the name
        // follows the 12-byte header directly and the descriptor starts at
        // the next multiple of 8.
        const quint64 nameAt = at + 12;
        // A 5-byte name in the first note ends at 17, so the descriptor starts at 20 with
        // alignment 4 and at 24 with 8. The sizes are 32-bit values held in 64 bits, so these sums
        // do not overflow.
        const quint64 descAt = alignUp(nameAt + nameSize, alignment);
        // descAt is tested first so that the subtraction cannot wrap. Passing also proves that the
        // name lies inside the section, which the memcmp below relies on.
        if (descAt > end || descSize > end - descAt)
            return NoteSearch::Malformed;
        if (nameSize == sizeof(kVersionNoteOwner) && type == kVersionNoteType
            && memcmp(section.at(nameAt), kVersionNoteOwner, sizeof(kVersionNoteOwner)) == 0) {
            return parseDescriptor(section.at(descAt), descSize, strings) ? NoteSearch::Found : NoteSearch::Malformed;
        }
        at = alignUp(descAt + descSize, alignment);
        if (at > end)
            break;
    }
    return NoteSearch::NotHere;
}

} // namespace

bool ElfVersionResource::parse(const ByteSource &source, quint64 imageSize, QMap<QString, QString> *strings)
{
    // Gets a range only if it lies within the image, and takes a short read as a failure. Later
    // code can thus count on having the full length.
    auto fetch = [&](quint64 offset, quint64 length, QByteArray *bytes) {
        return offset <= imageSize && length <= imageSize - offset && source(offset, length, bytes)
            && quint64(bytes->size()) == length;
    };
    QByteArray header;
    // The 64-byte header size is used for both classes, so a 32-bit image shorter than that is
    // refused although its own header takes 52 bytes.
    if (!fetch(0, kElfHeaderSize, &header) || memcmp(header.constData(), kElfMagic, sizeof(kElfMagic)) != 0)
        return false;
    // Byte 4 tells 32-bit (1) from 64-bit (2), byte 5 little-endian (1) from big-endian (2).
    const uchar elfClass = uchar(header.at(4));
    const uchar encoding = uchar(header.at(5));
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
        return false;
    const Layout &layout = elfClass == 2 ? kElf64 : kElf32;
    const bool bigEndian = encoding == 2;
    const BlockReader head(header, bigEndian);

    const quint64 tableOffset = head.read(layout.sectionTableOffsetAt, layout.addressWidth);
    const quint64 entrySize = head.read(layout.sectionEntrySizeAt, 2);
    quint64 count = head.read(layout.sectionCountAt, 2);
    // An offset of 0 means there is no section table. The minimum entry size also keeps the
    // division by entrySize below from dividing by zero.
    if (tableOffset == 0 || entrySize < layout.minSectionEntrySize)
        return false;
    // More than 0xff00 sections: the real count is the first entry's size.
    if (count == 0) {
        QByteArray first;
        if (!fetch(tableOffset, entrySize, &first))
            return false;
        count = BlockReader(first, bigEndian).read(layout.sizeAt, layout.addressWidth);
    }
    QByteArray table;
    // Dividing bounds the count before it is multiplied, so the product cannot overflow: a
    // 1000-byte image with 64-byte entries has room for 15 at most.
    if (count > imageSize / entrySize || !fetch(tableOffset, count * entrySize, &table))
        return false;
    const BlockReader sections(table, bigEndian);

    for (quint64 i = 0; i < count; ++i) {
        const quint64 entry = i * entrySize;
        if (sections.read(entry + layout.typeAt, 4) != kSectionTypeNote)
            continue;
        const quint64 offset = sections.read(entry + layout.offsetAt, layout.addressWidth);
        const quint64 length = sections.read(entry + layout.sizeAt, layout.addressWidth);
        const quint64 alignment = sections.read(entry + layout.alignAt, layout.addressWidth);
        // An oversized section is passed over, not treated as an error, so a later one can still
        // hold the note.
        if (length > kMaxNoteSection)
            continue;
        QByteArray notes;
        if (!fetch(offset, length, &notes))
            return false;
        // An alignment other than 8, including 0 and 1, is handled as 4, so alignUp never divides
        // by zero.
        switch (searchNotes(BlockReader(notes, bigEndian), alignment == 8 ? 8 : 4, strings)) {
        case NoteSearch::Found:
            return true;
        case NoteSearch::Malformed:
            return false;
        case NoteSearch::NotHere:
            break;
        }
    }
    return false;
}

bool ElfVersionResource::parse(const QByteArray &image, QMap<QString, QString> *strings)
{
    // No range check is needed here, as fetch has already compared the range with the image's
    // size.
    auto source = [&image](quint64 offset, quint64 length, QByteArray *bytes) {
        *bytes = image.mid(int(offset), int(length));
        return true;
    };
    return parse(source, quint64(image.size()), strings);
}

bool ElfVersionResource::readStrings(const QString &path, QMap<QString, QString> *strings)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // Read piece by piece rather than mapped: a program replaced while it is
    // read gives a failed read, never a fault.
    auto source = [&file](quint64 offset, quint64 length, QByteArray *bytes) {
        // The length is limited to what an int can hold, and a position that cannot be reached
        // fails at once.
        if (length > quint64(std::numeric_limits<int>::max()) || !file.seek(qint64(offset)))
            return false;
        *bytes = file.read(qint64(length));
        // A short or failed read is not reported here; fetch finds it by comparing the size.
        return true;
    };
    return parse(source, quint64(file.size()), strings);
}
