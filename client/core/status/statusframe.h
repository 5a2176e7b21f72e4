#pragma once

#include <QByteArray>
#include <QtGlobal>

// One binary message of the status channel: the marker 0x00EF, the payload
// length, the payload and its CRC-16/MODBUS widened to 32 bits, all big-endian.
namespace StatusFrame {
constexpr quint16 kMarker = 0x00EF;
constexpr int kOverhead = 10; // marker, length and checksum around the payload
} // namespace StatusFrame

// CRC-16/MODBUS (reflected 0x8005, initial 0xFFFF, no final XOR).
quint16 crc16Modbus(const QByteArray &data);

// The whole frame around size bytes of payload.
QByteArray encodeStatusFrame(const char *data, int size);

// Checks marker, length and checksum of one received message and hands out
// the payload. Bytes after the checksum are ignored; anything short, with a
// wrong marker or a wrong checksum is refused and payload is left untouched.
bool decodeStatusFrame(const QByteArray &message, QByteArray *payload);
