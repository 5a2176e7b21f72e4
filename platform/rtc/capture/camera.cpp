/*
 * Judges whether a picture format is usable; even sides suit the halved chroma planes, so 641x480
 * is refused.
 */
#include "camera.h"

namespace capture {

bool isValidVideoFormat(const VideoFormat &format)
{
    auto goodSide = [](int side) {
        return side >= 16 && side <= 4096 && side % 2 == 0;
    };
    return goodSide(format.width) && goodSide(format.height) && format.maxFps >= 1 && format.maxFps <= 60;
}

} // namespace capture
