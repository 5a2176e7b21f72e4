#include "yuvframeholder.h"

#include "i420layout.h"

namespace {

int lineLengthOf(const int *lineLengths, int index, int fallback)
{
    return lineLengths && lineLengths[index] != 0 ? lineLengths[index] : fallback;
}

// Where plane 1 and plane 2 begin, and where the frame's planes end.
struct PlaneOffsets
{
    qint64 u = 0;
    qint64 v = 0;
    qint64 end = 0;
};

PlaneOffsets offsetsOf(const std::vector<YuvPlane> &planes)
{
    PlaneOffsets offsets;
    const auto bytesOf = [](const YuvPlane &plane) {
        return qint64(plane.lineLength) * plane.textureSize.height();
    };
    offsets.u = bytesOf(planes[0]);
    offsets.v = offsets.u + bytesOf(planes[1]);
    offsets.end = offsets.v + bytesOf(planes[2]);
    return offsets;
}

} // namespace

YuvFrameHolder::Announce YuvFrameHolder::setParameters(int width, int height, const int *lineLengths)
{
    const auto inRange = [](int side) {
        return side >= 1 && side <= kMaxSide;
    };
    if (!inRange(width) || !inRange(height))
        return Announce::Refused;
    const I420Layout layout(width, height);
    int lines[3] = {lineLengthOf(lineLengths, 0, width), lineLengthOf(lineLengths, 1, layout.chromaWidth),
                    lineLengthOf(lineLengths, 2, layout.chromaWidth)};
    for (int &line : lines) {
        if (line < 0 || line > kMaxSide)
            return Announce::Refused;
    }

    QMutexLocker locker(&m_mutex);
    if (width == m_state.width && height == m_state.height)
        return Announce::Unchanged;
    m_state.rebuild = true;
    m_state.bytes.clear();
    m_state.width = width;
    m_state.height = height;
    m_state.planes.assign(3, YuvPlane());
    for (int i = 0; i < 3; ++i) {
        YuvPlane &plane = m_state.planes[size_t(i)];
        plane.lineLength = lines[i];
        const QSize size(lines[i], i == 0 ? height : layout.chromaHeight);
        plane.textureSize = size;
        plane.uploadSize = size;
    }
    return Announce::Announced;
}

YuvFrameHolder::Take YuvFrameHolder::setFrame(const QByteArray &yuv)
{
    QMutexLocker locker(&m_mutex);
    if (m_state.planes.empty())
        return Take::NoSize;
    const PlaneOffsets offsets = offsetsOf(m_state.planes);
    if (yuv.size() < offsets.end)
        return Take::TooShort;
    m_state.newData = true;
    m_state.bytes = yuv;
    const auto *first = reinterpret_cast<const uchar *>(m_state.bytes.constData());
    m_state.planes[0].data = first;
    m_state.planes[1].data = first + offsets.u;
    m_state.planes[2].data = first + offsets.v;
    return Take::Held;
}

qint64 YuvFrameHolder::bytesNeeded() const
{
    QMutexLocker locker(&m_mutex);
    return m_state.planes.empty() ? 0 : offsetsOf(m_state.planes).end;
}
