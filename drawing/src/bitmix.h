#pragma once

#include <QtGlobal>

// A 64-bit finaliser in which every bit of the input moves every bit of the
// output: hashes built by adding or chaining words linearly let inputs that
// trade parts with each other cancel out; mixed first, they no longer do.
inline quint64 mixedBits(quint64 z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
