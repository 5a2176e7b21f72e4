#include "jsonplainrun.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool isPlainAscii(ushort unit)
{
    return unit >= 0x20 && unit < 0x7f && unit != '"' && unit != '\\';
}

#ifdef __SSE2__
// The eight characters at `at`, each all ones where plain: the comparisons
// are signed, so a unit from 0x8000 up is below 0x20 to them.
__m128i plainUnits(const QChar *at)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i printable
        = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1f)), _mm_cmplt_epi16(units, _mm_set1_epi16(0x7f)));
    const __m128i special
        = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')), _mm_cmpeq_epi16(units, _mm_set1_epi16('\\')));
    return _mm_andnot_si128(special, printable);
}

// A bit a character, set where plain.
unsigned plainBits(const QChar *at, int count)
{
    const __m128i second = count == 16 ? plainUnits(at + 8) : _mm_setzero_si128();
    return unsigned(_mm_movemask_epi8(_mm_packs_epi16(plainUnits(at), second)));
}

// The first character that is not plain among the `count` of `bits`, or count.
qsizetype firstNotPlain(unsigned bits, int count)
{
    const unsigned notPlain = ~bits & ((1u << count) - 1);
    return notPlain ? __builtin_ctz(notPlain) : count;
}
#endif

} // namespace

qsizetype plainAsciiRun(const QChar *begin, const QChar *end)
{
    const qsizetype size = end - begin;
#ifdef __SSE2__
    if (size >= 8) {
        qsizetype at = 0;
        for (; size - at >= 16; at += 16) {
            const qsizetype first = firstNotPlain(plainBits(begin + at, 16), 16);
            if (first < 16)
                return at + first;
        }
        // Fewer than sixteen left: the next eight, then the last eight,
        // which may overlap characters already looked at.
        if (size - at > 8) {
            const qsizetype first = firstNotPlain(plainBits(begin + at, 8), 8);
            if (first < 8)
                return at + first;
        }
        return at == size ? size : size - 8 + firstNotPlain(plainBits(end - 8, 8), 8);
    }
#endif
    const QChar *at = begin;
    while (at != end && isPlainAscii(at->unicode()))
        ++at;
    return at - begin;
}
