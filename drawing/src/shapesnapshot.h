#pragma once

#include <nyDraw/pointdata.h>

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QTransform>

class LogicalShape;

// What a shape's stored record says, copied out of the shape. The texts and
// the point list share their data with the shape's, so a copy is cheap, and
// the record can be written on another thread while the shape changes on.
struct ShapeSnapshot
{
    static ShapeSnapshot of(LogicalShape *shape);
    // The record as ShapeDataConverter::toByteArray writes it.
    QByteArray toRecord() const;

    QString userId;
    QString pageId;
    QString id;
    int shapeType = 0;
    float penWidth = 0;
    QColor penColor;
    QTransform transform;
    int status = 0;
    double zValue = 0;
    QColor textColor;
    double fontPixelRatio = 0;
    QString text;
    QList<PointData> points;
};
