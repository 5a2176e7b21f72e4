#include "framepipeline.h"

#include <algorithm>
#include <array>
#include <new>

namespace dermalux {

namespace {

// Rows blurred along together: the band and its turned copy stay in cache,
// and the turned copy is wide enough (three channels of it) for the blur to
// run many rows side by side.
constexpr int kBandRows = 32;

} // namespace

// A frame as the sweeps see it: its unfiltered colour rows, read as often as
// needed until written, and a way to write the filtered ones.
class FramePipeline::Frame
{
public:
    explicit Frame(FramePipeline &pipeline)
        : m_pipeline(pipeline)
    { }
    virtual ~Frame() = default;
    // Rows written together.
    virtual int step() const = 0;
    // B, G, R of row y, unfiltered.
    virtual void read(int y, uint8_t *const *bgr) const = 0;
    // Rows y .. y + step() - 1 from their filtered B, G, R rows, unstretched.
    virtual void write(int y, uint8_t *const *bgr) = 0;

protected:
    const simd::Kernels &kernels() const { return *m_pipeline.m_kernels; }
    int width() const { return m_pipeline.m_width; }
    bool stretched() const { return m_pipeline.m_stretch != 1.0f; }
    // Spare row i of six.
    uint8_t *spare(int i) const { return m_pipeline.m_rows + std::size_t(i) * std::size_t(width()); }
    void stretch(const uint8_t *src, uint8_t *dst, std::size_t pixelBytes) const
    {
        warpRow(src, dst, m_pipeline.m_runs, pixelBytes);
    }

    FramePipeline &m_pipeline;
};

// Packed pixels, B, G, R, A in memory; alpha goes along unchanged.
class FramePipeline::PackedFrame : public FramePipeline::Frame
{
public:
    PackedFrame(FramePipeline &pipeline, uint8_t *pixels)
        : Frame(pipeline)
        , m_pixels(pixels)
    { }
    int step() const override { return 1; }
    // Alpha is kept aside, so that writing a row back needs nothing of it.
    void read(int y, uint8_t *const *bgr) const override
    {
        uint8_t *planes[4] = {bgr[0], bgr[1], bgr[2], alpha(y)};
        kernels().split(row(y), planes, width());
    }
    void write(int y, uint8_t *const *bgr) override
    {
        const uint8_t *planes[4] = {bgr[0], bgr[1], bgr[2], alpha(y)};
        if (stretched()) {
            // The stretch moves whole pixels, alpha with them.
            for (int c = 0; c < 4; ++c) {
                stretch(planes[c], spare(c), 1);
                planes[c] = spare(c);
            }
        }
        kernels().join(planes, row(y), width());
    }

private:
    uint8_t *row(int y) const { return m_pixels + std::size_t(y) * std::size_t(width()) * 4; }
    uint8_t *alpha(int y) const { return m_pipeline.m_alpha.row(y); }

    uint8_t *m_pixels;
};

// Planar 4:2:0: rows go in pairs, which share their chroma row.
class FramePipeline::PlanarFrame : public FramePipeline::Frame
{
public:
    PlanarFrame(FramePipeline &pipeline, uint8_t *y, uint8_t *u, uint8_t *v)
        : Frame(pipeline)
        , m_y(y)
        , m_u(u)
        , m_v(v)
    { }
    int step() const override { return 2; }
    void read(int y, uint8_t *const *bgr) const override
    {
        const std::size_t chroma = std::size_t(y / 2) * std::size_t(width() / 2);
        kernels().yuvToBgr(m_y + std::size_t(y) * std::size_t(width()), m_u + chroma, m_v + chroma, bgr, width());
    }
    void write(int y, uint8_t *const *bgr) override
    {
        const uint8_t *top[3] = {bgr[0], bgr[1], bgr[2]};
        const uint8_t *bottom[3] = {bgr[3], bgr[4], bgr[5]};
        if (stretched()) {
            for (int c = 0; c < 3; ++c) {
                stretch(bgr[c], spare(c), 1);
                stretch(bgr[3 + c], spare(3 + c), 1);
                top[c] = spare(c);
                bottom[c] = spare(3 + c);
            }
        }
        const std::size_t chroma = std::size_t(y / 2) * std::size_t(width() / 2);
        kernels().bgrToYuv(top, bottom, m_y + std::size_t(y) * std::size_t(width()),
                           m_y + std::size_t(y + 1) * std::size_t(width()), m_u + chroma, m_v + chroma, width());
    }

private:
    uint8_t *m_y;
    uint8_t *m_u;
    uint8_t *m_v;
};

bool FramePipeline::takes(int width, int height)
{
    return width > 0 && height > 0 && std::size_t(width) * std::size_t(height) <= kMaxPixels;
}

bool FramePipeline::prepare(int width, int height, const FilterParams &params)
{
    const int radius = smoothingRadius(params.smoothing);
    // The ring holds the rows the column windows of a band reach (radius
    // above, radius - 1 below), in whole bands, so that a band produced never
    // wraps around the ring's end.
    const int ringRows = kBandRows * (2 * ((radius + kBandRows - 1) / kBandRows) + 2);
    const std::size_t w = std::size_t(width);
    const std::size_t planeSize = w * std::size_t(height);
    const std::size_t turnedWidth = 3 * std::size_t(kBandRows);
    try {
        if (width != m_width || height != m_height || ringRows != m_ringRows) {
            // Unfiltered, layer and alpha planes, the ring, the turned band, six spare rows.
            m_memory.assign(7 * planeSize + 3 * std::size_t(ringRows) * w + w * turnedWidth + 6 * w, 0);
            m_history.assign(3 * 3 * w + 3 * turnedWidth, 0.0f);
        }
        if (radius != m_edge.radius())
            m_edge = EdgePreserving(radius);
    } catch (const std::bad_alloc &) {
        m_memory = {};
        m_history = {};
        m_width = m_height = m_ringRows = 0;
        m_edge = EdgePreserving();
        return false;
    }
    m_width = width;
    m_height = height;
    m_ringRows = ringRows;
    uint8_t *at = m_memory.data();
    for (int c = 0; c < 3; ++c) {
        m_base[c] = Plane {at, width, height};
        m_layer[c] = Plane {at + 3 * planeSize, width, height};
        at += planeSize;
    }
    at += 3 * planeSize;
    m_alpha = Plane {at, width, height};
    at += planeSize;
    m_smoothRing = at;
    at += 3 * std::size_t(ringRows) * w;
    m_turned = at;
    at += w * turnedWidth;
    m_rows = at;
    m_columnHistory = m_history.data();
    m_rowHistory = m_columnHistory + 3 * 3 * w;

    m_kernels = &simd::kernels();
    m_gauss = GaussCoefficients::forStrength(blurStrength(width, height));
    m_blend.prepare(brighteningBeta(params.brightening));
    const float stretch = stretchFactor(params.warp);
    if (stretch != 1.0f && (stretch != m_stretch || width != m_stretchWidth || m_runs.empty())) {
        m_runs = columnRuns(stretchSourceColumns(width, stretch));
        m_stretchWidth = width;
    }
    m_stretch = stretch;
    return true;
}

uint8_t *FramePipeline::ringRow(int channel, int y) const
{
    const std::size_t slot = std::size_t(channel) * std::size_t(m_ringRows) + std::size_t(y % m_ringRows);
    return m_smoothRing + slot * std::size_t(m_width);
}

void FramePipeline::produceRows(const Frame &frame, int y, int rows)
{
    for (int i = y; i < y + rows; ++i) {
        uint8_t *base[3] = {m_base[0].row(i), m_base[1].row(i), m_base[2].row(i)};
        frame.read(i, base);
    }
    for (int c = 0; c < 3; ++c)
        m_edge.smoothRows(m_base[c].row(y), m_width, ringRow(c, y), m_width, rows, m_width, *m_kernels);
}

void FramePipeline::blurBandRows(int y0, int rows)
{
    // Turned over, the band's rows are columns, which the blur walks many at a time.
    const std::ptrdiff_t turnedWidth = 3 * kBandRows;
    for (int c = 0; c < 3; ++c)
        m_kernels->transpose(m_layer[c].row(y0), m_width, m_turned + c * kBandRows, turnedWidth, rows, m_width);
    const std::array<float, 4> gauss = m_gauss.packed();
    uint8_t *last = m_turned + (m_width - 1) * turnedWidth;
    seedHistory(m_turned, int(turnedWidth), m_rowHistory);
    m_kernels->gaussPass(gauss.data(), m_turned, turnedWidth, int(turnedWidth), m_width, m_rowHistory);
    seedHistory(last, int(turnedWidth), m_rowHistory);
    m_kernels->gaussPass(gauss.data(), last, -turnedWidth, int(turnedWidth), m_width, m_rowHistory);
    for (int c = 0; c < 3; ++c)
        m_kernels->transpose(m_turned + c * kBandRows, turnedWidth, m_layer[c].row(y0), m_width, m_width, rows);
}

void FramePipeline::sweepDown(const Frame &frame)
{
    const int radius = m_edge.radius();
    const std::array<float, 4> gauss = m_gauss.packed();
    int produced = 0;
    for (int y0 = 0; y0 < m_height; y0 += kBandRows) {
        const int rows = std::min(kBandRows, m_height - y0);
        // The column window of row y reaches rows y - radius .. y + radius - 1;
        // row y itself is needed too. Rows are produced in whole bands.
        const int needed = std::min(m_height, y0 + rows - 1 + std::max(radius, 1));
        for (; produced < needed; produced += kBandRows)
            produceRows(frame, produced, std::min(kBandRows, m_height - produced));
        for (int y = y0; y < y0 + rows; ++y) {
            for (int c = 0; c < 3; ++c) {
                uint8_t *layer = m_layer[c].row(y);
                m_edge.smoothAcross([this, c](int i) { return ringRow(c, i); }, y, m_height, layer, m_width,
                                    *m_kernels);
                m_kernels->highPass(m_base[c].row(y), layer, m_width);
            }
        }
        blurBandRows(y0, rows);
        for (int c = 0; c < 3; ++c) {
            float *history = m_columnHistory + std::size_t(c) * 3 * std::size_t(m_width);
            if (y0 == 0)
                seedHistory(m_layer[c].row(0), m_width, history);
            m_kernels->gaussPass(gauss.data(), m_layer[c].row(y0), m_width, m_width, rows, history);
        }
    }
}

void FramePipeline::sweepUp(Frame &frame)
{
    const std::array<float, 4> gauss = m_gauss.packed();
    for (int c = 0; c < 3; ++c)
        seedHistory(m_layer[c].row(m_height - 1), m_width, m_columnHistory + std::size_t(c) * 3 * std::size_t(m_width));
    const int step = frame.step();
    uint8_t *result[6];
    const simd::BlendLookup blend = m_blend.lookup();
    // Bands end at the bottom and keep to multiples of the step, so that rows written together stay together.
    for (int y1 = m_height; y1 > 0; y1 -= kBandRows) {
        const int y0 = std::max(0, y1 - kBandRows);
        for (int c = 0; c < 3; ++c)
            m_kernels->gaussPass(gauss.data(), m_layer[c].row(y1 - 1), -std::ptrdiff_t(m_width), m_width, y1 - y0,
                                 m_columnHistory + std::size_t(c) * 3 * std::size_t(m_width));
        for (int y = y0; y < y1; y += step) {
            for (int i = 0; i < step; ++i) {
                for (int c = 0; c < 3; ++c) {
                    result[3 * i + c] = m_layer[c].row(y + i);
                    m_kernels->blend(m_base[c].row(y + i), result[3 * i + c], m_width, blend);
                }
            }
            frame.write(y, result);
        }
    }
}

bool FramePipeline::filterPixels(uint8_t *pixels, int width, int height, const FilterParams &params)
{
    if (!takes(width, height) || !prepare(width, height, params))
        return false;
    PackedFrame frame(*this, pixels);
    sweepDown(frame);
    sweepUp(frame);
    return true;
}

bool FramePipeline::filterYuv420(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, const FilterParams &params)
{
    if (!takes(width, height) || width % 2 != 0 || height % 2 != 0 || !prepare(width, height, params))
        return false;
    PlanarFrame frame(*this, y, u, v);
    sweepDown(frame);
    sweepUp(frame);
    return true;
}

} // namespace dermalux
