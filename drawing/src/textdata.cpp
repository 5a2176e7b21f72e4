#include <nyDraw/textdata.h>

namespace {
const char *const defaultFamily = "Source Han Sans SC Medium";
}

TextData::TextData()
    : TextData(QFont(QString::fromLatin1(defaultFamily)), QColor(0x2E, 0x2E, 0x2E))
{ }

TextData::TextData(const QFont &font, const QColor &color)
    : m_textFont(font)
    , m_textColor(color)
    , m_pen(Qt::gray, 1, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin)
{ }

void TextData::setTextSize(int pixelSize)
{
    if (pixelSize > 0)
        m_textFont.setPixelSize(pixelSize);
}
