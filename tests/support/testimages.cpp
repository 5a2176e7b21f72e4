#include "testimages.h"

#include <algorithm>

bool imageHasContent(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

int pixelsChangedOutside(const QImage &before, const QImage &after, const QList<QRect> &kept, int tolerance)
{
    int changed = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            const bool differs = qAbs(qRed(a) - qRed(b)) > tolerance || qAbs(qGreen(a) - qGreen(b)) > tolerance
                || qAbs(qBlue(a) - qBlue(b)) > tolerance;
            if (differs
                && std::none_of(kept.begin(), kept.end(), [&](const QRect &area) { return area.contains(x, y); }))
                ++changed;
        }
    }
    return changed;
}
