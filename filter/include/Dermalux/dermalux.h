#pragma once

#include <Dermalux/dermalux_export.h>

#include <memory>

namespace compute {
class AcceleratorList;
}
namespace dermalux {
class FramePipeline;
}

// Smooths skin in video frames, one frame at a time, in place: an
// edge-preserving smoothing, a blurred high-pass layer blended back as an
// overlay with a brightening curve, and a slight horizontal centre stretch.
class DERMALUX_EXPORT Dermalux
{
public:
    Dermalux();
    // Looks for a usable device in the given list instead of this platform's own.
    explicit Dermalux(std::unique_ptr<compute::AcceleratorList> accelerators);
    ~Dermalux();
    Dermalux(const Dermalux &) = delete;
    Dermalux &operator=(const Dermalux &) = delete;

    // Frames handled afterwards are width x height pixels.
    bool Init(int width, int height);
    // second is kept for callers that pass it and has no effect.
    void SetParam(float smoothing, float second, float brightening);
    // Turning on needs a real (not emulated) device with a display; without
    // one the filter stays off.
    void Switch(bool on);
    // data: width * height pixels of 4 bytes (B, G, R, A), length in bytes.
    // A frame of another length, or any frame while off, is left as it is.
    void HandleData(void *data, int length);
    // Planes of a 4:2:0 frame (Y width x height, U and V width/2 x height/2).
    // Frames with an odd width or height are left as they are.
    void HandleYUV420(void *y, void *u, void *v);
    void Free();

private:
    void GaussBeautify(unsigned char *data);
    void GaussBeautifyYUV420(void *y, void *u, void *v);
    void RGBTranslateToYCbCrAmp(void *data);
    void YCbCrTranslateToRGBAmp(void *data);

    int m_width = 0;
    int m_height = 0;
    float m_smoothing = 10.0f;
    float m_second = 10.0f;
    float m_brightening = 1.5f;
    bool m_enabled = true;
    float m_warp = 1.0f;
    std::unique_ptr<compute::AcceleratorList> m_accelerators;
    // Scratch planes and tables kept from frame to frame.
    std::unique_ptr<dermalux::FramePipeline> m_pipeline;
};
