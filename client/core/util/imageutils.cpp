#include "util/imageutils.h"

#include <QPainter>

#include <qrcodegen.hpp>

#include <exception>

QImage composeImage(const QImage &base, const QImage &overlay, int x, int y)
{
    QImage result(base.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, base);
    painter.drawImage(x, y, overlay);
    return result;
}

QImage drawImageCentered(const QImage &base, const QImage &overlay)
{
    return composeImage(base, overlay, (base.width() - overlay.width()) / 2, (base.height() - overlay.height()) / 2);
}

QByteArray qrCodeSvg(const QString &text, int errorCorrection, int border)
{
    using qrcodegen::QrCode;
    static const QrCode::Ecc levels[]
        = {QrCode::Ecc::LOW, QrCode::Ecc::MEDIUM, QrCode::Ecc::QUARTILE, QrCode::Ecc::HIGH};
    // A border beyond a few modules is a caller's mistake, not a wish.
    if (errorCorrection < 0 || errorCorrection > 3 || border < 0 || border > 64)
        return QByteArray();
    try {
        const QrCode code = QrCode::encodeText(text.toUtf8().constData(), levels[errorCorrection]);
        const int size = code.getSize();
        const QByteArray extent = QByteArray::number(size + 2 * border);
        QByteArray svg;
        svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
               "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 "
            + extent + ' ' + extent + "\" stroke=\"none\">\n"
            + "\t<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n\t<path d=\"";
        bool first = true;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (!code.getModule(x, y))
                    continue;
                if (!first)
                    svg += ' ';
                first = false;
                svg += 'M' + QByteArray::number(x + border) + ',' + QByteArray::number(y + border) + "h1v1h-1z";
            }
        }
        svg += "\" fill=\"#000000\"/>\n</svg>\n";
        return svg;
    } catch (const std::exception &) {
        // Text too long for the largest QR code.
        return QByteArray();
    }
}
