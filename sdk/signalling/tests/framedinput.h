#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Splits fuzz input into datagrams, each behind a 2-byte little-endian length
// (cut short at the end of the input), and hands each over as an exact copy so
// a read past its end is caught.
template<class Byte, class Handler> void forEachFramedDatagram(const uint8_t *data, size_t size, Handler handle)
{
    for (size_t at = 0; at + 2 <= size;) {
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        handle(std::vector<Byte>(data + at, data + at + length));
        at += length;
    }
}
