/*
 * Cuts and lower-cases a text in one pass over its bytes, tracking how many UTF-8 continuation
 * bytes the current character still expects, so that the cut falls between characters.
 */
#include "devicekey.h"

namespace zorvi {

namespace {

constexpr size_t kKeyCharacters = 25;

// How many continuation bytes a byte that starts a character announces.
int continuationsAfter(unsigned char byte)
{
    if ((byte & 0xE0) == 0xC0)
        return 1;
    if ((byte & 0xF0) == 0xE0)
        return 2;
    if ((byte & 0xF8) == 0xF0)
        return 3;
    return 0;
}

} // namespace

std::string deviceKey(const std::string &text)
{
    std::string key;
    size_t characters = 0;
    int continuations = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80 && continuations > 0) {
            --continuations;
        } else {
            // Checked where a new character starts, so the 25th still gets its continuation bytes.
            if (characters == kKeyCharacters)
                break;
            ++characters;
            continuations = continuationsAfter(byte);
        }
        key += byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : c;
    }
    return key;
}

} // namespace zorvi
