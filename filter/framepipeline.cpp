#include "framepipeline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

namespace dermalux {

namespace {

// Rows blurred along together: the band and its turned copy stay in cache,
// and the turned copy is wide enough (three channels of it) for the blur to
// run many rows side by side.
constexpr int kBandRows = 32;

// Columns of the band turned over at a time: with all three channels, both
// their copies fit the first-level cache. A multiple of the transposes' block.
constexpr int kTurnedChunk = 128;

// Asks for bytes to be brought into the cache ahead of their use, so that
// fetching the next band from memory overlaps the work on this one.
void prefetch(const uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; i += 64)
        __builtin_prefetch(bytes + i);
}

// The first element of memory on a cache line (memory has a line to spare):
// a vector's whole-line loads and stores then touch one line, not two.
constexpr std::size_t kCacheLine = 64;
template<class T> T *onCacheLine(std::vector<T> &memory)
{
    const std::size_t past = reinterpret_cast<std::uintptr_t>(memory.data()) % kCacheLine;
    return memory.data() + (past == 0 ? 0 : (kCacheLine - past) / sizeof(T));
}

} // namespace

// A frame as the sweeps see it: its unfiltered colour rows, read as often as
// needed until written, and a way to blend the blurred layer into them and
// write the result.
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
    // Rows y .. y + step() - 1 from their blurred layers' B, G, R rows
    // (which it may overwrite), blended with the rows' own values and stretched.
    virtual void write(int y, uint8_t *const *layers) = 0;
    // Brings row y towards the cache ahead of its read or write.
    virtual void prefetchRow(int y) const = 0;

protected:
    const simd::Kernels &kernels() const { return *m_pipeline.m_kernels; }
    simd::BlendLookup blend() const { return m_pipeline.m_blend.lookup(); }
    int width() const { return m_pipeline.m_width; }
    bool stretched() const { return m_pipeline.m_stretchMoves; }
    // Spare row i of six.
    uint8_t *spare(int i) const { return m_pipeline.m_rows + std::size_t(i) * std::size_t(width()); }
    void stretch(const uint8_t *src, uint8_t *dst, std::size_t pixelBytes) const
    {
        warpRow(src, dst, m_pipeline.m_runs, pixelBytes);
    }

    FramePipeline &m_pipeline;
};

// Packed pixels, B, G, R, A in memory; alpha goes along unchanged. Each row
// is read again when written, from where the write must bring it anyway, so
// that no copy of the unfiltered frame is kept.
class FramePipeline::PackedFrame : public FramePipeline::Frame
{
public:
    PackedFrame(FramePipeline &pipeline, uint8_t *pixels)
        : Frame(pipeline)
        , m_pixels(pixels)
    { }
    int step() const override { return 1; }
    void read(int y, uint8_t *const *bgr) const override
    {
        uint8_t *planes[4] = {bgr[0], bgr[1], bgr[2], spare(0)};
        kernels().split(row(y), planes, width());
    }
    void write(int y, uint8_t *const *layers) override
    {
        if (!stretched()) {
            kernels().blendPixels(row(y), layers, row(y), width(), blend());
            return;
        }
        // The stretch moves whole pixels, alpha with them; the spare rows hold one row of pixels.
        kernels().blendPixels(row(y), layers, spare(0), width(), blend());
        stretch(spare(0), row(y), 4);
    }
    void prefetchRow(int y) const override { prefetch(row(y), std::size_t(width()) * 4); }

private:
    uint8_t *row(int y) const { return m_pixels + std::size_t(y) * std::size_t(width()) * 4; }

    uint8_t *m_pixels;
};

// Planar 4:2:0: rows go in pairs, which share their chroma row. The
// unfiltered colours are kept for the blend (converting them again would cost
// more than keeping them), in memory the pipeline holds for planar frames.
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
        for (int c = 0; c < 3; ++c)
            std::memcpy(kept(c, y), bgr[c], std::size_t(width()));
    }
    void write(int y, uint8_t *const *layers) override
    {
        for (int i = 0; i < 2; ++i) {
            for (int c = 0; c < 3; ++c)
                kernels().blend(kept(c, y + i), layers[3 * i + c], width(), blend());
        }
        const uint8_t *top[3] = {layers[0], layers[1], layers[2]};
        const uint8_t *bottom[3] = {layers[3], layers[4], layers[5]};
        if (stretched()) {
            for (int c = 0; c < 3; ++c) {
                stretch(layers[c], spare(c), 1);
                stretch(layers[3 + c], spare(3 + c), 1);
                top[c] = spare(c);
                bottom[c] = spare(3 + c);
            }
        }
        const std::size_t chroma = std::size_t(y / 2) * std::size_t(width() / 2);
        kernels().bgrToYuv(top, bottom, m_y + std::size_t(y) * std::size_t(width()),
                           m_y + std::size_t(y + 1) * std::size_t(width()), m_u + chroma, m_v + chroma, width());
    }
    void prefetchRow(int y) const override
    {
        const std::size_t chroma = std::size_t(y / 2) * std::size_t(width() / 2);
        prefetch(m_y + std::size_t(y) * std::size_t(width()), std::size_t(width()));
        if (y % 2 == 0) {
            prefetch(m_u + chroma, std::size_t(width() / 2));
            prefetch(m_v + chroma, std::size_t(width() / 2));
        }
    }

private:
    uint8_t *kept(int channel, int y) const
    {
        const std::size_t plane = std::size_t(width()) * std::size_t(m_pipeline.m_height);
        return m_pipeline.m_planarBase.data() + std::size_t(channel) * plane + std::size_t(y) * std::size_t(width());
    }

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
    // The rings hold, in whole bands so that a band produced never wraps
    // around a ring's end, the rows still needed while a band is done: the
    // rows produced ahead of it for the column windows, which reach radius - 1
    // rows below the band, and, of the smoothed rows, those the windows reach
    // above it too. A ring no larger than that keeps the band's work in cache.
    const int bandsReached = (radius + kBandRows - 1) / kBandRows;
    const int ringRows = kBandRows * (2 * bandsReached + 1);
    const int baseRingRows = kBandRows * (bandsReached + 1);
    const std::size_t w = std::size_t(width);
    const std::size_t planeSize = w * std::size_t(height);
    const std::size_t turnedWidth = 3 * std::size_t(kBandRows);
    try {
        if (width != m_width || height != m_height || ringRows != m_ringRows) {
            // Layer planes, the rings, the turned band, six spare rows.
            // Each with room to start on a cache line.
            m_memory.assign(
                3 * planeSize + 3 * std::size_t(baseRingRows + ringRows) * w + w * turnedWidth + 6 * w + kCacheLine, 0);
            m_history.assign(3 * 3 * w + 3 * turnedWidth + kCacheLine / sizeof(float), 0.0f);
        }
        if (radius != m_edge.radius())
            m_edge = EdgePreserving(radius);
    } catch (const std::bad_alloc &) {
        m_memory = {};
        m_history = {};
        m_width = m_height = m_ringRows = m_baseRingRows = 0;
        m_edge = EdgePreserving();
        return false;
    }
    m_width = width;
    m_height = height;
    m_ringRows = ringRows;
    m_baseRingRows = baseRingRows;
    uint8_t *at = onCacheLine(m_memory);
    for (int c = 0; c < 3; ++c) {
        m_layer[c] = Plane {at, width, height};
        at += planeSize;
    }
    m_baseRing = at;
    at += 3 * std::size_t(baseRingRows) * w;
    m_smoothRing = at;
    at += 3 * std::size_t(ringRows) * w;
    m_turned = at;
    at += w * turnedWidth;
    m_rows = at;
    m_columnHistory = onCacheLine(m_history);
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
    // A weak stretch of a narrow frame may move no column at all.
    m_stretchMoves = stretch != 1.0f && !(m_runs.size() == 1 && m_runs.front().from == 0);
    return true;
}

uint8_t *FramePipeline::ringRow(uint8_t *ring, int ringRows, int channel, int y) const
{
    const std::size_t slot = std::size_t(channel) * std::size_t(ringRows) + std::size_t(y % ringRows);
    return ring + slot * std::size_t(m_width);
}

void FramePipeline::produceRows(const Frame &frame, int y, int rows)
{
    for (int i = y; i < y + rows; ++i) {
        uint8_t *base[3] = {baseRow(0, i), baseRow(1, i), baseRow(2, i)};
        frame.read(i, base);
    }
    for (int c = 0; c < 3; ++c)
        m_edge.smoothRows(baseRow(c, y), m_width, smoothRow(c, y), m_width, rows, m_width, *m_kernels);
}

void FramePipeline::blurBandRows(int y0, int rows)
{
    // Turned over, the band's rows are columns, which the blur walks many at a time.
    const std::ptrdiff_t turnedWidth = 3 * kBandRows;
    // The band is turned over (and back) a few columns of all three channels
    // at a time, so that each turned row is whole while its cache lines are
    // still in the first-level cache, which the whole turned band outgrows.
    const auto inChunks = [&](auto turn) {
        for (int x = 0; x < m_width; x += kTurnedChunk) {
            for (int c = 0; c < 3; ++c)
                turn(m_layer[c].row(y0) + x, m_turned + x * turnedWidth + c * kBandRows,
                     std::min(kTurnedChunk, m_width - x));
        }
    };
    inChunks([&](const uint8_t *layer, uint8_t *turned, int columns) {
        m_kernels->transpose(layer, m_width, turned, turnedWidth, rows, columns);
    });
    const std::array<float, 4> gauss = m_gauss.packed();
    uint8_t *last = m_turned + (m_width - 1) * turnedWidth;
    seedHistory(m_turned, int(turnedWidth), m_rowHistory);
    m_kernels->gaussPass(gauss.data(), m_turned, turnedWidth, int(turnedWidth), m_width, m_rowHistory);
    seedHistory(last, int(turnedWidth), m_rowHistory);
    m_kernels->gaussPass(gauss.data(), last, -turnedWidth, int(turnedWidth), m_width, m_rowHistory);
    inChunks([&](uint8_t *layer, const uint8_t *turned, int columns) {
        m_kernels->transpose(turned, turnedWidth, layer, m_width, columns, rows);
    });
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
            if (produced + y - y0 < m_height)
                frame.prefetchRow(produced + y - y0);
            for (int c = 0; c < 3; ++c) {
                m_edge.smoothAcross([this, c](int i) { return smoothRow(c, i); }, y, m_height, m_layer[c].row(y),
                                    m_width, *m_kernels, baseRow(c, y));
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
    uint8_t *layers[6];
    // Bands end at the bottom and keep to multiples of the step, so that rows written together stay together.
    for (int y1 = m_height; y1 > 0; y1 -= kBandRows) {
        const int y0 = std::max(0, y1 - kBandRows);
        for (int c = 0; c < 3; ++c)
            m_kernels->gaussPass(gauss.data(), m_layer[c].row(y1 - 1), -std::ptrdiff_t(m_width), m_width, y1 - y0,
                                 m_columnHistory + std::size_t(c) * 3 * std::size_t(m_width));
        for (int y = y0; y < y1; y += step) {
            for (int i = 0; i < step; ++i) {
                // The next band up: its layer for the blur, its rows for the write.
                if (y + i >= kBandRows) {
                    for (int c = 0; c < 3; ++c)
                        prefetch(m_layer[c].row(y + i - kBandRows), std::size_t(m_width));
                    frame.prefetchRow(y + i - kBandRows);
                }
                for (int c = 0; c < 3; ++c)
                    layers[3 * i + c] = m_layer[c].row(y + i);
            }
            frame.write(y, layers);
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
    try {
        m_planarBase.resize(3 * std::size_t(width) * std::size_t(height));
    } catch (const std::bad_alloc &) {
        m_planarBase = {};
        return false;
    }
    PlanarFrame frame(*this, y, u, v);
    sweepDown(frame);
    sweepUp(frame);
    return true;
}

} // namespace dermalux
