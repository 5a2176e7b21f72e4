#pragma once

#include "aveengine.h"

#include <memory>

namespace zorvi {

// The process's media engine: the local engine (with the tone microphone
// where the SDK's configuration names it), unless a test installed another
// before first use.
AveEngine &aveEngine();

// Makes engine the process's media engine; false (and engine dropped) once
// one is in use.
bool installAveEngine(std::unique_ptr<AveEngine> engine);

} // namespace zorvi
