#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// The arithmetic of fitting courseware pages into the document view's
// landscape A4 frame (297 : 210).
namespace PageFitting {

// A page of A4 portrait proportions, within 3 pixels of height.
bool isA4Portrait(int width, int height);

// The frame in a view of width x height, centred horizontally at the top:
// upright (vertical) a portrait A4 box of the view's height; otherwise the
// largest landscape A4 box, widened by the scroll bar when the height limits.
QRect frameIn(int width, int height, bool vertical, int scrollBarWidth);

// The percentage of a conversion at page of total; 0 while either is below 1.
int conversionPercent(int page, int total);

// The page image's address with the storage service's resize query for a
// target box, unless it carries one already.
QString resizedPageUrl(const QString &url, const QSize &pageSize, int targetWidth, int targetHeight);

// The scroll ratio sent for a value: 0 when nothing scrolls.
double scrollRatio(int value, int maximum);
// The value a received ratio scrolls to, the ratio held to 0..1; -1 for a
// ratio that is not a finite number.
int scrollValue(double ratio, int maximum);

} // namespace PageFitting
