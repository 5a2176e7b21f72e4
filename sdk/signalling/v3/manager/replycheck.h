#pragma once

#include <string>

namespace zorvi {

// The one rule for every SDK HTTP reply: 0 means success. A reply without an
// "errorcode" member, or with a null one, succeeds; otherwise the member's
// integer value. Text that is not a JSON object, and an "errorcode" that is
// neither a number nor a boolean or does not fit an int, give -100. Never
// throws.
int ReplyCheck(const std::string &reply);

} // namespace zorvi
