/*
 * Filters video frames in place, either packed B, G, R, A pixels or planar 4:2:0. Init and
 * SetParam only store the size and strengths; the Handle calls check the switch and the arguments,
 * then hand the frame to the pipeline held here, which does the work. A frame that is turned away
 * keeps its contents.
 */
#include <Dermalux/dermalux.h>

#include "acceleratorlist.h"
#include "colour.h"
#include "cpuacceleratorlist.h"
#include "framepipeline.h"

#include <cstdint>
#include <cstdio>

Dermalux::Dermalux()
    : Dermalux(std::make_unique<compute::CpuAcceleratorList>())
{ }

Dermalux::Dermalux(std::unique_ptr<compute::AcceleratorList> accelerators)
    : m_accelerators(std::move(accelerators))
    , m_pipeline(std::make_unique<dermalux::FramePipeline>())
{ }

Dermalux::~Dermalux() = default;

bool Dermalux::Init(int width, int height)
{
    // Accepts even a zero or negative size; such frames are turned away later, one by one.
    m_width = width;
    m_height = height;
    return true;
}

void Dermalux::SetParam(float smoothing, float second, float brightening)
{
    m_smoothing = smoothing;
    m_second = second;
    m_brightening = brightening;
}

void Dermalux::Switch(bool on)
{
    // Stays off without a hardware accelerator in the list, whatever the caller asks.
    m_enabled = on && m_accelerators && compute::hasHardwareAccelerator(*m_accelerators);
}

void Dermalux::HandleData(void *data, int length)
{
    // Multiplied in 64 bits so a huge size cannot overflow; 1920x1080 needs exactly 8294400 bytes.
    if (!m_enabled || !data || std::int64_t(length) != std::int64_t(m_width) * m_height * 4)
        return;
    GaussBeautify(static_cast<unsigned char *>(data));
}

void Dermalux::HandleYUV420(void *y, void *u, void *v)
{
    // No lengths come in, so the planes must match the size given to Init.
    if (!m_enabled || !y || !u || !v)
        return;
    GaussBeautifyYUV420(y, u, v);
}

void Dermalux::Free() { }

namespace {

// Frames of no pixels pass silently; frames too large to be video are reported.
bool takes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (dermalux::FramePipeline::takes(width, height))
        return true;
    std::fprintf(stderr, "Dermalux: a %dx%d frame is larger than the filter takes; left unfiltered\n", width, height);
    return false;
}

void reportNoMemory(int width, int height)
{
    std::fprintf(stderr, "Dermalux: no memory to filter a %dx%d frame; left unfiltered\n", width, height);
}

} // namespace

void Dermalux::GaussBeautify(unsigned char *data)
{
    if (!takes(m_width, m_height))
        return;
    // The size has already passed, so false here can only mean that memory ran out.
    if (!m_pipeline->filterPixels(data, m_width, m_height, {m_smoothing, m_brightening, m_warp}))
        reportNoMemory(m_width, m_height);
}

void Dermalux::GaussBeautifyYUV420(void *y, void *u, void *v)
{
    // Odd sizes return silently, before takes could report them.
    if (m_width % 2 != 0 || m_height % 2 != 0 || !takes(m_width, m_height))
        return;
    if (!m_pipeline->filterYuv420(static_cast<uint8_t *>(y), static_cast<uint8_t *>(u), static_cast<uint8_t *>(v),
                                  m_width, m_height, {m_smoothing, m_brightening, m_warp}))
        reportNoMemory(m_width, m_height);
}

void Dermalux::RGBTranslateToYCbCrAmp(void *data)
{
    // Runs whether or not the filter is switched on.
    if (data && m_width > 0 && m_height > 0)
        dermalux::bgraToYcbcr(static_cast<uint8_t *>(data), std::size_t(m_width) * std::size_t(m_height));
}

void Dermalux::YCbCrTranslateToRGBAmp(void *data)
{
    if (data && m_width > 0 && m_height > 0)
        dermalux::ycbcrToBgra(static_cast<uint8_t *>(data), std::size_t(m_width) * std::size_t(m_height));
}
