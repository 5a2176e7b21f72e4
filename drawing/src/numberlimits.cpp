#include "numberlimits.h"

#include <nyDraw/pointdata.h>
#include <nyDraw/shapepropertyid.h>

#include <QColor>
#include <QTransform>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any page, and far within what integer pixel arithmetic holds
// even after the view zooms in a hundredfold.
const double maxCoordinate = 1e6;
const double maxPenWidth = 1000;
// The stacking counter of a page is an unsigned int.
const double maxZValue = 1e9;
const double maxScale = 100;
const double minDeterminant = 1e-6;
const double maxTextPixels = 10000;
const double screenReach = 1e8;
// A hue is kept in hundredths of a degree; an achromatic colour has none.
const int hueSteps = 36000;
const int noHue = 0xffff;

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

namespace NumberLimits {

bool isCoordinate(double value)
{
    return within(value, -maxCoordinate, maxCoordinate);
}

bool isPressure(double pressure)
{
    return within(pressure, 0, 1);
}

bool isPoint(const PointData &point)
{
    return isCoordinate(point.x()) && isCoordinate(point.y()) && isPressure(point.pressure());
}

bool isPenWidth(double width)
{
    return within(width, 0, maxPenWidth);
}

bool isZValue(double z)
{
    return within(z, -maxZValue, maxZValue);
}

bool isFontPixelRatio(double ratio)
{
    return within(ratio, 0, 1);
}

bool isColour(int spec, int firstComponent)
{
    switch (spec) {
    case QColor::Rgb:
    case QColor::Cmyk:
        return true;
    case QColor::Hsv:
    case QColor::Hsl:
        return (firstComponent >= 0 && firstComponent < hueSteps) || firstComponent == noHue;
    default:
        return false;
    }
}

bool isTransform(const QTransform &t)
{
    for (double entry : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}) {
        if (!std::isfinite(entry))
            return false;
    }
    if (!t.isAffine())
        return false;
    for (double entry : {t.m11(), t.m12(), t.m21(), t.m22()}) {
        if (std::abs(entry) > maxScale)
            return false;
    }
    return std::abs(t.determinant()) >= minDeterminant && isCoordinate(t.dx()) && isCoordinate(t.dy());
}

bool isPropertyValue(int propertyId, const QVariant &value)
{
    switch (propertyId) {
    case PropertyPenWidth: {
        bool isNumber = false;
        const float width = value.toFloat(&isNumber);
        return isNumber && isPenWidth(width);
    }
    case PropertyTransform:
        return isTransform(value.value<QTransform>());
    default:
        return true;
    }
}

int textPixelSize(double width, double ratio)
{
    const double pixels = width * ratio;
    if (!std::isfinite(pixels) || pixels < 1)
        return 0;
    return int(std::min(pixels, maxTextPixels));
}

QRect alignedRect(const QRectF &rect)
{
    const QRectF r = rect.normalized();
    const double corners[] = {r.left(), r.top(), r.right(), r.bottom()};
    if (!std::all_of(std::begin(corners), std::end(corners), [](double v) { return std::isfinite(v); }))
        return QRectF(-screenReach, -screenReach, 2 * screenReach, 2 * screenReach).toAlignedRect();
    const auto inReach = [](double v) {
        return std::clamp(v, -screenReach, screenReach);
    };
    return QRectF(QPointF(inReach(r.left()), inReach(r.top())), QPointF(inReach(r.right()), inReach(r.bottom())))
        .toAlignedRect();
}

} // namespace NumberLimits
