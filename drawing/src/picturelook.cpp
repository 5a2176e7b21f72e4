#include "picturelook.h"

#include "bitmix.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr quint64 kPrime1 = 0x9e3779b185ebca87ULL;
constexpr quint64 kPrime2 = 0xc2b2ae3d27d4eb4fULL;

quint64 rotated(quint64 value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// The pixels of a picture as a number: a page's picture is some megabytes,
// too much to keep twice for each page kept. Four lanes, each word taken in
// by one of them, so that a page of megabytes takes about a millisecond.
quint64 digestOf(const QImage &image)
{
    quint64 lanes[4] = {kPrime1, kPrime2, ~kPrime1, ~kPrime2};
    const auto take = [&lanes](int lane, quint64 word) {
        lanes[lane] = rotated(lanes[lane] + word * kPrime2, 31) * kPrime1;
    };
    for (const QRgb colour : image.colorTable())
        take(0, colour);
    const int lineBytes = int((qint64(image.width()) * image.depth() + 7) / 8);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        int at = 0;
        for (; at + 32 <= lineBytes; at += 32) {
            quint64 words[4];
            std::memcpy(words, line + at, sizeof words);
            for (int lane = 0; lane < 4; ++lane)
                take(lane, words[lane]);
        }
        for (; at < lineBytes; at += 8) {
            quint64 word = 0;
            std::memcpy(&word, line + at, size_t(std::min(8, lineBytes - at)));
            take(0, word);
        }
    }
    return mixedBits(lanes[0] ^ rotated(lanes[1], 17) ^ rotated(lanes[2], 31) ^ rotated(lanes[3], 47));
}

bool nearlyEqual(qreal a, qreal b)
{
    return std::abs(a - b) <= 1e-9 * std::max({qreal(1), std::abs(a), std::abs(b)});
}

bool nearlyEqual(const QTransform &a, const QTransform &b)
{
    const qreal first[] = {a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33()};
    const qreal second[] = {b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33()};
    return std::equal(std::begin(first), std::end(first), std::begin(second),
                      [](qreal x, qreal y) { return nearlyEqual(x, y); });
}

} // namespace

quint64 TextureDigests::digestOf(const QImage &image)
{
    // An image written to takes a new key.
    const qint64 key = image.cacheKey();
    for (const auto &[knownKey, digest] : m_known) {
        if (knownKey == key)
            return digest;
    }
    const quint64 digest = ::digestOf(image);
    m_known[m_next] = {key, digest};
    m_next = (m_next + 1) % m_known.size();
    return digest;
}

BrushLook::BrushLook(const QBrush &brush, TextureDigests &digests)
    : m_textured(brush.style() == Qt::TexturePattern)
    , m_transform(brush.transform())
{
    if (!m_textured) {
        m_plain = brush;
        return;
    }
    const QImage texture = brush.textureImage();
    m_textureFormat = texture.format();
    m_textureSize = texture.size();
    m_textureDigest = digests.digestOf(texture);
}

bool BrushLook::operator==(const BrushLook &other) const
{
    return m_plain == other.m_plain && m_textured == other.m_textured && m_transform == other.m_transform
        && m_textureFormat == other.m_textureFormat && m_textureSize == other.m_textureSize
        && m_textureDigest == other.m_textureDigest;
}

bool PictureLook::sameFrame(const PictureLook &other) const
{
    return pixelSize == other.pixelSize && nearlyEqual(ratio, other.ratio) && nearlyEqual(transform, other.transform);
}

bool PictureLook::matches(const PictureLook &other) const
{
    return page == other.page && sameFrame(other) && viewBackground == other.viewBackground
        && sceneBackground == other.sceneBackground;
}
