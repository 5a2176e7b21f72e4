#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

// Why the screen does not show the lobby's notice card at its window's place
// (in the screen's pixels): its body an even dark grey, the colour of what
// lies beneath at its four corner pixels, and no black round them (what a
// frame or a translucent window shows where nothing draws); empty when it
// does. radius: the card's corner radius on screen.
QString whyNotACard(const QImage &screen, const QRect &card, const QColor &beneath, int radius);
