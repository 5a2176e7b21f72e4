#pragma once

#include <QtGlobal>

// Where the planes of a packed 4:2:0 picture lie, the one layout the engine
// controller writes and the renderer reads: the Y plane, then U, then V, with
// no padding. An odd side keeps its last chroma column or row, as I420 does,
// so each chroma plane is (width + 1) / 2 by (height + 1) / 2.
struct I420Layout
{
    I420Layout(int width, int height)
        : width(width)
        , height(height)
        , chromaWidth((width + 1) / 2)
        , chromaHeight((height + 1) / 2)
    { }

    qint64 lumaBytes() const { return qint64(width) * height; }
    qint64 chromaBytes() const { return qint64(chromaWidth) * chromaHeight; }
    qint64 totalBytes() const { return lumaBytes() + 2 * chromaBytes(); }

    int width;
    int height;
    int chromaWidth;
    int chromaHeight;
};
