#pragma once

#include "shaperectangle.h"

#include <QImage>

// A picture scaled into the dragged rectangle. Stored records carry no image,
// so the shape paints nothing until it is given one.
class ShapeImage : public ShapeRectangle
{
public:
    ShapeImage(const QString &userId, const QString &id);

    void calculateKeyPoints() override;
    using ShapeRectangle::paint;
    void paint(QPainter *painter) override;

    void setImage(const QImage &image, const QString &source);
    QString imageSource() const { return m_imageSource; }

private:
    QString m_imageSource;
    QImage m_image;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
};
