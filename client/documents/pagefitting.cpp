/*
 * Pure calculations without state: the page frame, conversion progress, image addresses and scroll
 * positions. Fractions are cut off, not rounded.
 */
#include "pagefitting.h"

#include "util/screenscale.h"

#include <QtGlobal>

#include <cmath>

namespace PageFitting {

namespace {
constexpr double kLong = 297.0;
constexpr double kShort = 210.0;
} // namespace

bool isA4Portrait(int width, int height)
{
    // A width of 420 calls for a height of 594, so 597 still passes and 598 does not.
    return std::fabs(double(width) / kShort * kLong - height) <= 3.0;
}

QRect frameIn(int width, int height, bool vertical, int scrollBarWidth)
{
    if (vertical) {
        const int boxWidth = int(height * kShort / kLong);
        return QRect(int((width - boxWidth) * 0.5), 0, boxWidth, height);
    }
    // Guards the division by width below.
    if (width <= 0 || height <= 0)
        return QRect();
    int boxWidth = width;
    int boxHeight = height;
    // For 1000 x 600 the ratio 0.6 is below 0.707, so height limits: 848.57 plus a scroll bar of
    // 17 gives a width of 865, starting at x 67.
    if (double(height) / width > kShort / kLong)
        boxHeight = int(width * kShort / kLong);
    else
        boxWidth = int(scrollBarWidth + boxHeight * kLong / kShort);
    return QRect(int((width - boxWidth) * 0.5), 0, boxWidth, boxHeight);
}

int conversionPercent(int page, int total)
{
    if (page < 1 || total < 1)
        return 0;
    // Widened before multiplying, so large page numbers do not overflow.
    return int(qint64(page) * 100 / total);
}

QString resizedPageUrl(const QString &url, const QSize &pageSize, int targetWidth, int targetHeight)
{
    if (url.contains(QLatin1String("?x-oss-process")))
        return url;
    int margin = 0;
    // A tall page is fixed by width only, less the margin; others are padded to the full box.
    if (pageTallerThanArea(pageSize, QSize(targetWidth, targetHeight), &margin))
        return QStringLiteral("%1?x-oss-process=image/resize,w_%2/sharpen,100").arg(url).arg(targetWidth - margin);
    return QStringLiteral("%1?x-oss-process=image/resize,m_pad,w_%2,h_%3,color_272930/sharpen,100")
        .arg(url)
        .arg(targetWidth)
        .arg(targetHeight);
}

double scrollRatio(int value, int maximum)
{
    return maximum > 0 ? double(value) / maximum : 0.0;
}

int scrollValue(double ratio, int maximum)
{
    // NaN would slip through qBound, so it is caught first.
    if (!std::isfinite(ratio))
        return -1;
    return int(maximum * qBound(0.0, ratio, 1.0));
}

} // namespace PageFitting
