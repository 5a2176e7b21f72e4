#pragma once

#include <string>

namespace zorvi {

// What a publish or play shows a media server to prove the signalling
// session it names: a key only that session's holder and the signalling
// server can make, so the session's token itself never reaches a media
// server. Lower-case hex; empty without a token.
std::string mediaKey(const std::string &sessionId, const std::string &sessionToken);

// Whether a key shown is the one expected, in a time that does not tell how
// much of it was right.
bool sameMediaKey(const std::string &shown, const std::string &expected);

} // namespace zorvi
