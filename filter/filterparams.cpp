#include "filterparams.h"

namespace dermalux {

namespace {
// Beyond this the window covers any frame whole; it keeps the index arithmetic in range.
constexpr float kMaxRadius = 1 << 20;
} // namespace

int smoothingRadius(float smoothing)
{
    const float radius = smoothing / 100.0f * 60.0f + 1.0f;
    if (!(radius >= 1.0f)) // also catches NaN
        return 0;
    return radius >= kMaxRadius ? int(kMaxRadius) : int(radius);
}

float brighteningBeta(float brightening)
{
    return brightening / 100.0f * 10.0f + 1.1f;
}

float stretchFactor(float warp)
{
    return 1.0f - warp / 100.0f * 0.08f;
}

float blurStrength(int width, int height)
{
    return 0.5f + 1.5f * (float(width) * float(height) * 5e-7f);
}

} // namespace dermalux
