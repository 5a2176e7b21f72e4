#pragma once

#include <QByteArray>

// One tightly packed I420 frame of varied bytes, for the benchmarks of the
// video paths.
inline QByteArray yuvTestFrame(int width, int height)
{
    QByteArray yuv(width * height * 3 / 2, '\0');
    for (int i = 0; i < yuv.size(); ++i)
        yuv[i] = char((i * 31) ^ (i >> 7));
    return yuv;
}
