#pragma once

// Registers the images compiled into this library. A static library's
// resources are not registered by themselves; every class that reads them
// calls this first. Safe to call any number of times.
void ensureRecordingResources();
