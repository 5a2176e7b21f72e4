#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The pictures the services serve, drawn rather than stored: document pages
// that show their page number large (drawn as segments, so no font is
// needed and a test can read the number back), and a shared picture.
namespace PageImages {

constexpr int kPageWidth = 1280;
constexpr int kPageHeight = 720;

QImage page(int number);
QImage picture(int width, int height);
// A round portrait for a head image, coloured by gender.
QImage portrait(int gender);

// Applies an image-service process such as "image/resize,w_640/sharpen,100"
// (scales to that width keeping the aspect ratio) or
// "image/resize,m_pad,w_640,h_480,color_272930/sharpen,100" (fits the image
// into that box and fills the rest with the colour); sides of 1 to 4096
// pixels. False for any other text.
bool resize(const QString &process, QImage *image);

// The image in the named format ("JPG", "PNG"); empty when it cannot be
// written.
QByteArray encode(const QImage &image, const char *format);

} // namespace PageImages
