#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A new premultiplied ARGB image of base's size: base at (0, 0), overlay at
// (x, y) on top.
QImage composeImage(const QImage &base, const QImage &overlay, int x, int y);
// composeImage with the overlay centred on the base.
QImage drawImageCentered(const QImage &base, const QImage &overlay);

// The text's UTF-8 bytes as a QR code in an SVG document with a quiet border
// of the given number of modules. errorCorrection: 0 low, 1 medium,
// 2 quartile, 3 high. Empty for another level, a negative border or a text
// too long for any QR code.
QByteArray qrCodeSvg(const QString &text, int errorCorrection, int border = 4);
