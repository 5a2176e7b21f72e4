#pragma once

#include <QImage>
#include <QList>
#include <QRect>

// A picture that is more than one flat colour: a rendered widget that drew
// something.
bool imageHasContent(const QImage &image);

// The pixels outside the kept areas where two pictures of one size differ by
// more than tolerance in any channel.
int pixelsChangedOutside(const QImage &before, const QImage &after, const QList<QRect> &kept, int tolerance = 2);
