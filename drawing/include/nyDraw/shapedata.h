#pragma once

#include <nyDraw/nydraw_export.h>
#include <nyDraw/pointdata.h>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

// The data of one shape: its ids, its pen and its key points in drawing order.
class NYDRAW_EXPORT ShapeData
{
public:
    ShapeData();
    explicit ShapeData(const QString &userId);
    ShapeData(const QString &userId, const QString &id);
    ShapeData(const ShapeData &other);
    // Copies everything but the ids: the target keeps its own userId and id.
    ShapeData &operator=(const ShapeData &other);
    virtual ~ShapeData();

    // The list itself: callers may read and change it.
    virtual QList<PointData> *points();
    virtual void appendPoint(float x, float y);
    virtual void appendPoint(const PointData &point);
    // Positions outside the list put the point first or last.
    virtual void insertPoint(int position, float x, float y);
    virtual void replacePoint(int position, const PointData &point);
    virtual void removeAt(int position);
    virtual void clearPoints();
    virtual void mapTo(const QRectF &rect);
    virtual void normalizeMapTo(const QRectF &rect);
    virtual void normalizedToRender(const QRectF &rect);
    virtual void setPenWidth(float width);
    virtual void setPenColor(const QColor &color);

    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }
    QString userId() const { return m_userId; }
    void setUserId(const QString &userId) { m_userId = userId; }
    QString pageId() const { return m_pageId; }
    void setPageId(const QString &pageId) { m_pageId = pageId; }
    float penWidth() const { return m_penWidth; }
    QColor penColor() const { return m_penColor; }
    bool isChanged() const { return m_isChanged; }
    void setIsChanged(bool changed) { m_isChanged = changed; }
    int pointCount() const { return m_points.size(); }
    // Read access that does not hand the list out for changes.
    const QList<PointData> &pointList() const { return m_points; }

protected:
    // Hooks for points a shape derives from its key points and keeps elsewhere.
    virtual void normalizeDependentPointsMapTo(const QRectF &rect);
    virtual void normalizeDependentPointsToRender(const QRectF &rect);

private:
    bool m_isChanged = false;
    QList<PointData> m_points;
    QString m_userId;
    QString m_pageId;
    QString m_id;
    float m_penWidth = 2.0f;
    QColor m_penColor = Qt::black;
};
