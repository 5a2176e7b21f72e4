#pragma once

#include <string>

namespace sdkserver {

// One line on stderr, whole even when several threads log at once.
void transportLog(const std::string &line);

} // namespace sdkserver
