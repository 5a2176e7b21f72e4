#include "pageimages.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace PageImages {

namespace {

// Segments a to g of each digit, as bits 0 to 6.
constexpr int kDigitSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

void drawDigit(QPainter &painter, int digit, const QRect &box)
{
    const int t = box.width() / 5; // stroke
    const int w = box.width();
    const int h = box.height() / 2;
    const QRect segments[7] = {
        QRect(0, 0, w, t), // a
        QRect(w - t, 0, t, h), // b
        QRect(w - t, h, t, h), // c
        QRect(0, 2 * h - t, w, t), // d
        QRect(0, h, t, h), // e
        QRect(0, 0, t, h), // f
        QRect(0, h - t / 2, w, t), // g
    };
    for (int i = 0; i < 7; ++i) {
        if (kDigitSegments[digit] & (1 << i))
            painter.fillRect(segments[i].translated(box.topLeft()), painter.brush());
    }
}

} // namespace

QImage page(int number)
{
    QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(60, 90, 160), 8));
    painter.drawRect(image.rect().adjusted(4, 4, -4, -4));
    painter.setBrush(QColor(30, 30, 30));
    const QString digits = QString::number(qMax(0, number));
    const int digitWidth = 160;
    const int gap = 60;
    const int total = digits.size() * digitWidth + (digits.size() - 1) * gap;
    int x = (kPageWidth - total) / 2;
    for (const QChar c : digits) {
        drawDigit(painter, c.digitValue(), QRect(x, 160, digitWidth, 400));
        x += digitWidth + gap;
    }
    return image;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(120, 180, 240));
    sky.setColorAt(1, QColor(230, 240, 250));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QPointF(width * 0.75, height * 0.25), height * 0.12, height * 0.12);
    painter.setBrush(QColor(70, 150, 70));
    painter.drawRect(QRectF(0, height * 0.7, width, height * 0.3));
    return image;
}

QImage portrait(int gender)
{
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gender == 2 ? QColor(230, 120, 150) : QColor(90, 140, 220));
    painter.drawEllipse(image.rect());
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(20, 10, 20, 20));
    painter.drawEllipse(QRectF(12, 34, 36, 30));
    return image;
}

bool resize(const QString &process, QImage *image)
{
    const auto inRange = [](int pixels) {
        return pixels >= 1 && pixels <= 4096;
    };
    static const QRegularExpression width(QStringLiteral("^image/resize,w_(\\d{1,4})(?:/|$)"));
    const QRegularExpressionMatch scaled = width.match(process);
    if (scaled.hasMatch()) {
        const int pixels = scaled.captured(1).toInt();
        if (!inRange(pixels))
            return false;
        *image = image->scaledToWidth(pixels, Qt::SmoothTransformation);
        return true;
    }
    // Fitted into a box of exactly that size, the rest filled with the colour.
    static const QRegularExpression pad(
        QStringLiteral("^image/resize,m_pad,w_(\\d{1,4}),h_(\\d{1,4}),color_([0-9A-Fa-f]{6})(?:/|$)"));
    const QRegularExpressionMatch padded = pad.match(process);
    const int boxWidth = padded.captured(1).toInt();
    const int boxHeight = padded.captured(2).toInt();
    if (!padded.hasMatch() || !inRange(boxWidth) || !inRange(boxHeight))
        return false;
    const QImage fitted = image->scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage box(boxWidth, boxHeight, QImage::Format_RGB32);
    box.fill(QColor(QLatin1Char('#') + padded.captured(3)));
    QPainter painter(&box);
    painter.drawImage((boxWidth - fitted.width()) / 2, (boxHeight - fitted.height()) / 2, fitted);
    painter.end();
    *image = box;
    return true;
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace PageImages
