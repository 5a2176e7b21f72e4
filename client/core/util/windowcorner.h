#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// Two clients on one desktop keep their windows to corners of their own
// (user setting "Window"/"corner": "top-left", "top-right", "bottom-left" or
// "bottom-right"), so that neither covers the other's windows and dialogs.
// Each client keeps to the half of the screen that holds its corner. The half
// is taken from the screen's available area, what its desktop panels leave,
// so that no panel covers a window's lower edge.

// The corner this client's windows keep to; empty when none is set.
QString configuredWindowCorner();

// Whether the text names no corner (empty) or one of the four.
bool isKnownWindowCorner(const QString &corner);

// The half of the available area that holds the corner: the rectangle every
// window of the client keeps to. Empty for an empty or unknown corner.
QRect windowCornerArea(const QString &corner, const QRect &available);
// The same on the primary screen.
QRect windowCornerArea(const QString &corner);

// Where a window of the wanted size goes: no larger than the corner's area,
// in its corner; without a known corner, centred on the available area at
// the wanted size.
QRect windowCornerPlace(const QSize &wanted, const QString &corner, const QRect &available);
// The same on the primary screen.
QRect windowCornerPlace(const QSize &wanted, const QString &corner);
