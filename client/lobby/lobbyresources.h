#pragma once

// Registers the lobby's pictures (a static library's resources are not
// registered on their own); safe to call any number of times.
void ensureLobbyResources();

// The style of the grey cross that closes a white card of the lobby (the
// device check, the audio and video settings).
extern const char kCardCloseStyle[];
