#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Packed YUV 4:2:0 test frames and what a correct renderer must draw of them.

// Eight vertical colour bars; every plane also changes down the rows, so a
// row read from the wrong place or a picture upside down shows. phase moves
// the bars, giving a second, different frame of the same size.
QByteArray colourBars(int width, int height, int phase = 0);

// The frame as a renderer of outSize pixels must show it, converted on the
// CPU: full-range Y, R = Y + 1.402 (V - 0.5), G = Y - 0.344 (U - 0.5) -
// 0.714 (V - 0.5), B = Y + 1.772 (U - 0.5), each plane sampled bilinearly
// with clamped edges as a texture is. asStored false flips left to right.
QImage expectedPicture(const QByteArray &yuv, int width, int height, const QSize &outSize, bool asStored);

// The largest difference of any channel of any pixel; -1 when the sizes
// differ. *where gets the first pixel with that difference.
int largestChannelDifference(const QImage &a, const QImage &b, QPoint *where = nullptr);
