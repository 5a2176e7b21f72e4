#pragma once

#include <nyDraw/nydraw_export.h>

#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>

// Text attributes a shape may carry.
class NYDRAW_EXPORT TextData
{
public:
    TextData();
    TextData(const QFont &font, const QColor &color);
    TextData(const TextData &other) = default;
    TextData &operator=(const TextData &other) = default;

    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont &font) { m_textFont = font; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    // Pen of the frame drawn round a text while it is edited.
    QPen pen() const { return m_pen; }
    void setPen(const QPen &pen) { m_pen = pen; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    // Pixel size of the text as a fraction of the page width.
    double fontPixelRatio() const { return m_fontPixelRatio; }
    void setFontPixelRatio(double ratio) { m_fontPixelRatio = ratio; }
    int textSize() const { return m_textFont.pixelSize(); }
    // Sizes of 0 or less are ignored.
    void setTextSize(int pixelSize);

private:
    QFont m_textFont;
    QColor m_textColor;
    QPen m_pen;
    QString m_text;
    double m_fontPixelRatio = 0.01129;
};
