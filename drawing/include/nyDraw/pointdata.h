#pragma once

#include <nyDraw/nydraw_export.h>

#include <QPointF>
#include <QRectF>
#include <QString>

// One point of a stroke, in page coordinates or as fractions of a page rectangle.
class NYDRAW_EXPORT PointData
{
public:
    PointData() = default;
    PointData(const QPointF &p);
    PointData(float x, float y);
    PointData(float x, float y, float pressure);
    PointData(int index, float x, float y, float pressure);
    PointData(const QString &shapeId, float x, float y);
    PointData(const QString &shapeId, float x, float y, float pressure);
    PointData(const QString &shapeId, int index, float x, float y, float pressure);
    PointData(const PointData &other) = default;
    PointData &operator=(const PointData &other) = default;
    virtual ~PointData();

    virtual float minPressure() const;
    virtual float maxPressure() const;

    static int noIndex() { return -1; }

    float x() const { return m_x; }
    float y() const { return m_y; }
    float pressure() const { return m_pressure; }
    int index() const { return m_index; }
    QString shapeId() const { return m_shapeId; }
    QPointF pointF() const { return QPointF(m_x, m_y); }

    void setPos(float x, float y);
    void setPressure(float pressure) { m_pressure = pressure; }
    void setIndex(int index) { m_index = index; }
    void setShapeId(const QString &shapeId) { m_shapeId = shapeId; }

    float distance(const PointData &other) const;
    float distance(float x, float y) const;
    // Both coordinates closer than 1: the pointer has not really moved.
    bool isSamePos(const PointData &other) const;
    bool isSamePos(float x, float y) const;

    // Shifts the point so that the rectangle's top-left corner becomes the origin.
    void mapTo(const QRectF &rect);
    // Page coordinates to fractions of rect (0 left/top, 1 right/bottom) and back.
    // A rectangle with a zero width or height leaves the point as it is.
    void normalizeMapTo(const QRectF &rect);
    void normalizedToRender(const QRectF &rect);

private:
    QString m_shapeId;
    int m_index = -1;
    float m_x = 0;
    float m_y = 0;
    float m_pressure = 1.0f;
};
