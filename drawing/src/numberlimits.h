#pragma once

#include <QRect>
#include <QRectF>

class PointData;
class QTransform;
class QVariant;

// The ranges that numbers from a peer or a stored record must lie in before a
// shape takes them. Such numbers reach integer casts, the scene's index and
// the painter: a value out of range refuses its record or property, as any
// other malformed value does. Coordinates are in panel units.
namespace NumberLimits {

bool isCoordinate(double value);
bool isPressure(double pressure);
// A point of a shape: its coordinates and its pressure.
bool isPoint(const PointData &point);
bool isPenWidth(double width);
bool isZValue(double z);
bool isFontPixelRatio(double ratio);
// A colour as it travels: its form (a QColor::Spec) and its first component,
// which is the hue of the HSV and HSL forms. Only the forms a peer writes,
// with a hue on the circle or none (achromatic).
bool isColour(int spec, int firstComponent);
// Affine, every entry finite, neither collapsing nor blowing a shape up, and
// moving it no further than a coordinate may lie.
bool isTransform(const QTransform &transform);
// A property value of the range its property takes.
bool isPropertyValue(int propertyId, const QVariant &value);

// The text pixel size of a width times a ratio; 0 (no size) when it is less
// than a pixel or no number at all.
int textPixelSize(double width, double ratio);
// The integer rectangle covering `rect`, which may be huge or no rectangle at
// all: the part within reach of any screen.
QRect alignedRect(const QRectF &rect);

} // namespace NumberLimits
