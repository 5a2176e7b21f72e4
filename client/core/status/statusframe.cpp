/*
 * Wraps payload bytes in a checksummed frame and unwraps them again. Both directions use the same
 * offsets: marker at 0, length at 2, payload at 6 and the checksum right behind the payload. Both
 * compute the checksum with crc16Modbus, which handles one byte per step through a table built at
 * compile time.
 */
#include "status/statusframe.h"

#include <QtEndian>

#include <array>

namespace {

// The published 256-entry table of the reflected polynomial 0xA001.
constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table {};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i);
        // Eight shifts, low bit first: index 1 becomes 0xA001 on the first and 0xC0C1 on the last.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = makeCrcTable();
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[255] == 0x4040, "CRC-16/MODBUS table");

} // namespace

quint16 crc16Modbus(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char c : data)
        crc = quint16((crc >> 8) ^ kCrcTable[(quint8(c) ^ crc) & 0xFF]);
    return crc;
}

QByteArray encodeStatusFrame(const char *data, int size)
{
    size = qMax(size, 0);
    QByteArray frame(size + StatusFrame::kOverhead, '\0');
    uchar *out = reinterpret_cast<uchar *>(frame.data());
    qToBigEndian<quint16>(StatusFrame::kMarker, out);
    qToBigEndian<quint32>(quint32(size), out + 2);
    if (size > 0)
        memcpy(out + 6, data, size_t(size));
    // The raw view avoids a copy. An empty payload leaves the initial value, so its checksum field
    // is 00 00 FF FF.
    const quint16 crc = crc16Modbus(QByteArray::fromRawData(data, size));
    qToBigEndian<quint32>(crc, out + 6 + size);
    return frame;
}

bool decodeStatusFrame(const QByteArray &message, QByteArray *payload)
{
    const qint64 size = message.size();
    const uchar *in = reinterpret_cast<const uchar *>(message.constData());
    // The size test comes first so that both marker bytes exist before they are read.
    if (size <= 2 || qFromBigEndian<quint16>(in) != StatusFrame::kMarker)
        return false;
    if (size <= 6)
        return false;
    // 64-bit arithmetic: a length near 2^32 must not wrap round to a small frame.
    const quint64 length = qFromBigEndian<quint32>(in + 2);
    if (quint64(size) < length + StatusFrame::kOverhead)
        return false;
    const QByteArray body = QByteArray::fromRawData(message.constData() + 6, int(length));
    if (qFromBigEndian<quint32>(in + 6 + length) != crc16Modbus(body))
        return false;
    *payload = QByteArray(body.constData(), body.size());
    return true;
}
