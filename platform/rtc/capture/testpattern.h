#pragma once

#include "i420buffer.h"

#include <cstdint>

namespace capture {

// Draws picture frameNumber of the test pattern: eight colour bars that move
// left by a few pixels per picture, with the frame number written in the top
// left corner. The same number and size always give the same bytes, so a
// receiver can check what it got by drawing the picture again.
void drawTestPattern(I420Buffer &buffer, uint64_t frameNumber);

} // namespace capture
