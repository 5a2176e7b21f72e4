#pragma once

#include "edgepreserving.h"
#include "filterparams.h"
#include "overlay.h"
#include "plane.h"
#include "recursivegauss.h"
#include "simd.h"
#include "warp.h"

#include <cstdint>
#include <vector>

namespace dermalux {

// Runs the whole filter over one frame at a time, in two sweeps over bands
// of rows that stay in cache: downwards, the frame's colours read, the
// edge-preserving smoothing, the high-pass layer, its blur along the rows and
// the forward blur down the columns; upwards, the backward blur up the
// columns, the blend with the frame's own values (packed rows read again as
// they are written), the stretch and the write back into the frame. Only the
// blurred layer (and a planar frame's colours) spans the whole frame.
// Scratch memory, tables and stretch are kept for the next frame of the same
// size and strengths.
class FramePipeline
{
public:
    // Larger frames are refused: 8192 x 8192 pixels, well beyond live video.
    static constexpr std::size_t kMaxPixels = std::size_t(1) << 26;
    static bool takes(int width, int height);

    // Both return false, leaving the frame as it was, when the scratch memory
    // cannot be had. The frame must be one the pipeline takes (and of even
    // size for 4:2:0).
    bool filterPixels(uint8_t *pixels, int width, int height, const FilterParams &params);
    bool filterYuv420(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, const FilterParams &params);

private:
    class Frame;
    class PackedFrame;
    class PlanarFrame;

    bool prepare(int width, int height, const FilterParams &params);
    void sweepDown(const Frame &frame);
    // Makes the unfiltered and the row-smoothed values of rows y .. y + rows - 1 ready.
    void produceRows(const Frame &frame, int y, int rows);
    void blurBandRows(int y0, int rows);
    void sweepUp(Frame &frame);

    // Row y of a channel in a ring: the unfiltered values, and the row-smoothed ones.
    uint8_t *ringRow(uint8_t *ring, int ringRows, int channel, int y) const;
    uint8_t *baseRow(int channel, int y) const { return ringRow(m_baseRing, m_baseRingRows, channel, y); }
    uint8_t *smoothRow(int channel, int y) const { return ringRow(m_smoothRing, m_ringRows, channel, y); }

    int m_width = 0;
    int m_height = 0;
    int m_ringRows = 0; // rows each channel's ring of smoothed rows holds
    int m_baseRingRows = 0; // and of unfiltered rows
    const simd::Kernels *m_kernels = nullptr;
    EdgePreserving m_edge;
    GaussCoefficients m_gauss;
    BlendTable m_blend;
    float m_stretch = 1.0f;
    int m_stretchWidth = 0;
    bool m_stretchMoves = false; // whether the stretch moves any column
    std::vector<ColumnRun> m_runs;

    std::vector<uint8_t> m_memory;
    std::vector<uint8_t> m_planarBase; // the unfiltered B, G, R of a planar frame
    std::vector<float> m_history;
    Plane m_layer[3]; // the high-pass layer, blurred, of the whole frame
    uint8_t *m_baseRing = nullptr; // the unfiltered rows still needed, per channel
    uint8_t *m_smoothRing = nullptr; // the row-smoothed rows still needed, per channel
    uint8_t *m_turned = nullptr; // a band of the layer turned over, the channels side by side
    uint8_t *m_rows = nullptr; // six spare rows
    float *m_columnHistory = nullptr; // per channel, 3 x width
    float *m_rowHistory = nullptr; // 3 x the turned band's width
};

} // namespace dermalux
