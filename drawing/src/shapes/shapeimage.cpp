#include "shapeimage.h"

#include <QPainter>

ShapeImage::ShapeImage(const QString &userId, const QString &id)
    : ShapeRectangle(userId, id)
{
    LogicalShape::setPenWidth(1.0f);
}

void ShapeImage::calculateKeyPoints()
{
    applyRectangleRule();
    setBoundingRectangle(boundingMiddle());
}

void ShapeImage::paint(QPainter *painter)
{
    if (m_imageWidth > 0 && m_imageHeight > 0)
        painter->drawImage(boundingMiddle(), m_image);
}

void ShapeImage::setImage(const QImage &image, const QString &source)
{
    m_image = image;
    m_imageSource = source;
    m_imageWidth = image.width();
    m_imageHeight = image.height();
    update();
}
