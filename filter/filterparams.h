#pragma once

// The values the kernels derive from the filter's three strengths and the frame size.

namespace dermalux {

struct FilterParams
{
    float smoothing = 10.0f;
    float brightening = 1.5f;
    float warp = 1.0f;
};

// Reach of the edge-preserving pass on each side of a pixel; 0 copies the frame.
int smoothingRadius(float smoothing);
// Base of the brightening curve.
float brighteningBeta(float brightening);
// Width factor of the centre band in the stretch; 1 means no stretch.
float stretchFactor(float warp);
// Strength of the high-pass blur, growing with the frame area.
float blurStrength(int width, int height);

} // namespace dermalux
