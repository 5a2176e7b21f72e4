#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSize>
#include <qopengl.h>

#include <vector>

// One plane of a planar YUV frame as its texture sees it.
struct YuvPlane
{
    const uchar *data = nullptr; // inside the held frame bytes; null until a frame arrives
    int lineLength = 0; // bytes per row, also the texture's width
    GLenum internalFormat = GL_LUMINANCE;
    GLenum format = GL_LUMINANCE;
    GLenum type = GL_UNSIGNED_BYTE;
    QSize textureSize;
    QSize uploadSize;
};

// The YUV 4:2:0 frame a renderer shows, its three planes and the two flags
// that tell the draw what to rebuild and upload. The setters run wherever
// frames arrive; the draw reads everything through lock() and keeps the lock
// for the whole draw. Frame bytes are held by reference (implicit sharing).
class YuvFrameHolder
{
public:
    // Larger frames are refused: no camera sends them and their byte counts
    // would leave the range a texture can take.
    static constexpr int kMaxSide = 8192;

    enum class Announce { Announced, Unchanged, Refused };
    enum class Take { Held, NoSize, TooShort };

    struct State
    {
        int width = -1; // no size yet: the first announcement always differs
        int height = -1;
        QByteArray bytes;
        std::vector<YuvPlane> planes;
        bool rebuild = true; // program and textures must be made before the next draw
        bool newData = true; // the held frame has not been uploaded yet
    };

    // The held state, under the holder's lock for as long as this lives.
    class Locked
    {
    public:
        Locked(QMutex &mutex, State &state)
            : m_lock(&mutex)
            , m_state(state)
        { }
        State *operator->() const { return &m_state; }
        State &operator*() const { return m_state; }

    private:
        QMutexLocker m_lock;
        State &m_state;
    };

    // Announces the size of the frames to come. lineLengths, when given,
    // holds the Y, U and V line lengths (0 for the default: width, then
    // (width + 1) / 2 twice). A new size drops the held frame and asks for a
    // rebuild; the same size changes nothing; sizes outside 1..kMaxSide and
    // negative line lengths are refused and change nothing.
    Announce setParameters(int width, int height, const int *lineLengths);

    // Holds the frame and points the planes into it. A frame shorter than
    // the announced planes need is never read: it is refused and the frame
    // held before stays, not marked for upload.
    Take setFrame(const QByteArray &yuv);

    // Bytes a frame of the announced size must have; 0 without a size.
    qint64 bytesNeeded() const;

    Locked lock() { return Locked(m_mutex, m_state); }

private:
    mutable QMutex m_mutex;
    State m_state;
};
