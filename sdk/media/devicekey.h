#pragma once

#include <string>

namespace zorvi {

// What a camera is recognised by, made the same way from the engine's unique
// id and from the path the device monitor reports: ASCII letters lower-cased,
// cut after its first 25 characters (UTF-8 characters, never split; a byte
// that starts none counts as one).
std::string deviceKey(const std::string &text);

} // namespace zorvi
