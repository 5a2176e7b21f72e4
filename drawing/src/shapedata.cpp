#include <nyDraw/shapedata.h>

ShapeData::ShapeData() = default;

ShapeData::ShapeData(const QString &userId)
    : m_userId(userId)
{ }

ShapeData::ShapeData(const QString &userId, const QString &id)
    : m_userId(userId)
    , m_id(id)
{ }

ShapeData::ShapeData(const ShapeData &other) = default;

ShapeData &ShapeData::operator=(const ShapeData &other)
{
    if (this == &other)
        return *this;
    m_pageId = other.m_pageId;
    m_isChanged = other.m_isChanged;
    m_penWidth = other.m_penWidth;
    m_penColor = other.m_penColor;
    m_points = other.m_points;
    return *this;
}

ShapeData::~ShapeData() = default;

QList<PointData> *ShapeData::points()
{
    return &m_points;
}

void ShapeData::appendPoint(float x, float y)
{
    m_points.append(PointData(x, y));
    m_isChanged = true;
}

void ShapeData::appendPoint(const PointData &point)
{
    m_points.append(point);
    m_isChanged = true;
}

void ShapeData::insertPoint(int position, float x, float y)
{
    m_points.insert(qBound(0, position, m_points.size()), PointData(x, y));
    m_isChanged = true;
}

void ShapeData::replacePoint(int position, const PointData &point)
{
    if (position >= 0 && position < m_points.size())
        m_points[position] = point;
    else
        m_points.insert(position < 0 ? 0 : m_points.size(), point);
    m_isChanged = true;
}

void ShapeData::removeAt(int position)
{
    if (position >= 0 && position < m_points.size())
        m_points.removeAt(position);
    m_isChanged = true;
}

void ShapeData::clearPoints()
{
    m_points.clear();
    m_isChanged = true;
}

void ShapeData::mapTo(const QRectF &rect)
{
    for (PointData &p : m_points)
        p.mapTo(rect);
}

void ShapeData::normalizeMapTo(const QRectF &rect)
{
    for (PointData &p : m_points)
        p.normalizeMapTo(rect);
    normalizeDependentPointsMapTo(rect);
}

void ShapeData::normalizedToRender(const QRectF &rect)
{
    // Through the virtual replacePoint, so that a shape keeps its outline in step.
    for (int i = 0; i < m_points.size(); ++i) {
        PointData p = m_points.at(i);
        p.normalizedToRender(rect);
        replacePoint(i, p);
    }
    normalizeDependentPointsToRender(rect);
}

void ShapeData::setPenWidth(float width)
{
    m_penWidth = width;
}

void ShapeData::setPenColor(const QColor &color)
{
    m_penColor = color;
}

void ShapeData::normalizeDependentPointsMapTo(const QRectF &) { }

void ShapeData::normalizeDependentPointsToRender(const QRectF &) { }
