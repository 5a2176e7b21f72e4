#pragma once

#include <string>

namespace zorvi {

// The folder part of a path: up to and including the last "\" or, without
// one, the last "/"; empty when there is neither.
std::string folderOf(const std::string &path);

// A random (version 4) GUID: 32 lowercase hexadecimal digits in groups
// 8-4-4-4-12, no braces.
std::string newInstallationId();

// The first word of the file at `path`, empty when it has none. A missing file
// is created holding a new id, which is returned. False when the file can be
// neither read nor created.
bool readOrCreateInstallationId(const std::string &path, std::string &id);

} // namespace zorvi
