#include "yuvtestframes.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// A single-channel plane of size (w, h) starting at data.
struct Plane
{
    const uchar *data;
    int width;
    int height;

    // The texture lookup at normalised coordinates (s, t): texel centres at
    // (i + 0.5) / width, linear between them, edges clamped.
    double sample(double s, double t) const
    {
        const double x = s * width - 0.5;
        const double y = t * height - 0.5;
        const int x0 = int(std::floor(x));
        const int y0 = int(std::floor(y));
        const double fx = x - x0;
        const double fy = y - y0;
        const auto at = [this](int i, int j) {
            return double(data[std::clamp(j, 0, height - 1) * width + std::clamp(i, 0, width - 1)]);
        };
        const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        return (top * (1 - fy) + bottom * fy) / 255.0;
    }
};

int toByte(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

QByteArray colourBars(int width, int height, int phase)
{
    const int cw = width / 2;
    const int ch = height / 2;
    QByteArray yuv(width * height + 2 * cw * ch, '\0');
    auto *y = reinterpret_cast<uchar *>(yuv.data());
    uchar *u = y + width * height;
    uchar *v = u + cw * ch;
    const auto bar = [width, phase](int x) {
        return (x * 8 / width + phase) % 8;
    };
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x)
            y[row * width + x] = uchar(30 + 24 * bar(x) + row * 40 / height);
    }
    for (int row = 0; row < ch; ++row) {
        for (int x = 0; x < cw; ++x) {
            u[row * cw + x] = uchar(50 + 21 * bar(2 * x) + row * 30 / ch);
            v[row * cw + x] = uchar(210 - 23 * bar(2 * x) - row * 30 / ch);
        }
    }
    return yuv;
}

QImage expectedPicture(const QByteArray &yuv, int width, int height, const QSize &outSize, bool asStored)
{
    const auto *bytes = reinterpret_cast<const uchar *>(yuv.constData());
    const int cw = width / 2;
    const int ch = height / 2;
    const Plane y {bytes, width, height};
    const Plane u {bytes + width * height, cw, ch};
    const Plane v {bytes + width * height + cw * ch, cw, ch};
    QImage picture(outSize, QImage::Format_RGB32);
    for (int oy = 0; oy < outSize.height(); ++oy) {
        for (int ox = 0; ox < outSize.width(); ++ox) {
            double s = (ox + 0.5) / outSize.width();
            if (!asStored)
                s = 1.0 - s;
            const double t = (oy + 0.5) / outSize.height();
            const double luma = y.sample(s, t);
            const double cb = u.sample(s, t) - 0.5;
            const double cr = v.sample(s, t) - 0.5;
            picture.setPixel(
                ox, oy,
                qRgb(toByte(luma + 1.402 * cr), toByte(luma - 0.344 * cb - 0.714 * cr), toByte(luma + 1.772 * cb)));
        }
    }
    return picture;
}

int largestChannelDifference(const QImage &a, const QImage &b, QPoint *where)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max(
                {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (d > largest) {
                largest = d;
                if (where)
                    *where = QPoint(x, y);
            }
        }
    }
    return largest;
}
