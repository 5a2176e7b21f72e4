#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QSpacerItem;

// The family the windows' own texts are written in.
inline const QString kUiFontFamily = QStringLiteral("Microsoft YaHei");

// Sizes in the client are written for a screen 1440 pixels wide and scaled
// for the real one with these functions; style sheets use the unit "pxSize".

// The screen the scaling follows, read once (see loadScreenMetrics).
struct ScreenMetrics
{
    int index = -1;
    int width = 0;
    int height = 0;
    int dpiX = 0;
    int dpiY = 0;
};

ScreenMetrics screenMetrics();
// Replaces the cached figures, for a caller that knows them better (tests).
void setScreenMetrics(const ScreenMetrics &metrics);
// Caches the size and physical DPI of the application's index-th screen:
// true when that screen is already cached or was read; false when the index
// is out of range or the screen has no width.
bool loadScreenMetrics(int index);

// The factor of the scaled functions: the screen width over 1440, held
// between min(dpi/111, 0.66) and max(dpi/111, 1.5). 1 while no screen is
// known, so that sizes stay as written.
double scaleFactor();

// Each value: 0 stays 0, any other becomes at least 1 in magnitude.
QSize scaledSize(int w, int h);
QSize scaledQSize(const QSize &size);
int scaledWidth(int n);
int scaledHeight(int n);
int scaledMin(int n);

// Scaled by the screen's DPI over 111 alone (by the scaled functions on a
// system whose name begins with "7").
QSize dpiScaledSize(int w, int h);
QSize dpiScaledQSize(const QSize &size);
int dpiScaledWidth(int n);
int dpiScaledHeight(int n);
int dpiScaledMin(int n);

// Every whole number from 0 to 300 directly followed by "pxSize" becomes
// scaledWidth of it followed by "px". Of a longer number only its longest
// tail of at most 300 is rewritten ("350pxSize" becomes "3" + scaled 50).
QString scaleStyleSheet(const QString &styleSheet);

// Scales the minimum size of a spacer that has a Fixed policy in either
// direction; other spacers are left alone.
void scaleSpacer(QSpacerItem *spacer);

// Whether a page scaled to the area's width (less a margin, stored in
// *margin) is taller than the area. Pages with an empty side, an empty area
// or A4 portrait proportions always count as taller.
bool pageTallerThanArea(const QSize &page, const QSize &area, int *margin);
