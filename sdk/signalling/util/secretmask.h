#pragma once

#include <string>

namespace zorvi {

// The text of a JSON request body fit for a log line or a trace: the values of
// "session_token" and "organization_cipher", and every id in
// "other_than_session_ids", at any depth, read "***". Text that is not JSON
// could hold anything and is replaced as a whole.
std::string maskSecrets(const std::string &json);

} // namespace zorvi
