#pragma once

// Registers the lobby's pictures (a static library's resources are not
// registered on their own); safe to call any number of times.
void ensureLobbyResources();
