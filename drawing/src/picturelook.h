#pragma once

#include <QBrush>
#include <QImage>
#include <QSize>
#include <QTransform>

#include <array>
#include <cstddef>
#include <utility>

class LogicalPage;

// The digests of the pixels of the last pictures asked about: the picture a
// page came back on is the one it leaves on.
class TextureDigests
{
public:
    quint64 digestOf(const QImage &image);

private:
    std::array<std::pair<qint64, quint64>, 4> m_known {}; // cache key, digest
    size_t m_next = 0;
};

// What a brush shows: two brushes over pictures of the same pixels look
// alike, though each holds an image of its own (a page's picture is read
// anew each time the page is shown).
class BrushLook
{
public:
    BrushLook() = default;
    BrushLook(const QBrush &brush, TextureDigests &digests);
    bool operator==(const BrushLook &other) const;

private:
    // The brush itself when it holds no picture; a picture's pixels are kept as a digest only.
    QBrush m_plain;
    bool m_textured = false;
    QTransform m_transform;
    QImage::Format m_textureFormat = QImage::Format_Invalid;
    QSize m_textureSize;
    quint64 m_textureDigest = 0;
};

// How the drawing panel showed a page when it drew its picture: the same
// items draw the same picture wherever these agree.
struct PictureLook
{
    const LogicalPage *page = nullptr;
    QSize pixelSize;
    qreal ratio = 0;
    QTransform transform;
    BrushLook viewBackground;
    BrushLook sceneBackground;

    // Drawn at one size and pixel ratio, in one transform; transforms agree
    // to rounding: a view scaled to a size and back may keep a trace of it.
    bool sameFrame(const PictureLook &other) const;
    bool matches(const PictureLook &other) const;
};
