#include <nyDraw/pointdata.h>

#include <cmath>

PointData::PointData(const QPointF &p)
    : m_x(float(p.x()))
    , m_y(float(p.y()))
{ }

PointData::PointData(float x, float y)
    : m_x(x)
    , m_y(y)
{ }

PointData::PointData(float x, float y, float pressure)
    : m_x(x)
    , m_y(y)
    , m_pressure(pressure)
{ }

PointData::PointData(int index, float x, float y, float pressure)
    : m_index(index)
    , m_x(x)
    , m_y(y)
    , m_pressure(pressure)
{ }

PointData::PointData(const QString &shapeId, float x, float y)
    : m_shapeId(shapeId)
    , m_x(x)
    , m_y(y)
{ }

PointData::PointData(const QString &shapeId, float x, float y, float pressure)
    : m_shapeId(shapeId)
    , m_x(x)
    , m_y(y)
    , m_pressure(pressure)
{ }

PointData::PointData(const QString &shapeId, int index, float x, float y, float pressure)
    : m_shapeId(shapeId)
    , m_index(index)
    , m_x(x)
    , m_y(y)
    , m_pressure(pressure)
{ }

PointData::~PointData() = default;

float PointData::minPressure() const
{
    return 0.0f;
}

float PointData::maxPressure() const
{
    return 1.0f;
}

void PointData::setPos(float x, float y)
{
    m_x = x;
    m_y = y;
}

float PointData::distance(const PointData &other) const
{
    return distance(other.m_x, other.m_y);
}

float PointData::distance(float x, float y) const
{
    const float dx = m_x - x;
    const float dy = m_y - y;
    return std::sqrt(dx * dx + dy * dy);
}

bool PointData::isSamePos(const PointData &other) const
{
    return isSamePos(other.m_x, other.m_y);
}

bool PointData::isSamePos(float x, float y) const
{
    return std::fabs(m_x - x) < 1.0f && std::fabs(m_y - y) < 1.0f;
}

void PointData::mapTo(const QRectF &rect)
{
    m_x = float(m_x - rect.left());
    m_y = float(m_y - rect.top());
}

// Both directions round the intermediate result to single precision the way the
// peers do, so that a point sent and mapped back lands on the same float.
void PointData::normalizeMapTo(const QRectF &rect)
{
    if (rect.width() == 0 || rect.height() == 0)
        return;
    const float dx = float(double(m_x) - rect.left());
    const float dy = float(double(m_y) - rect.top());
    m_x = float(double(dx) / rect.width());
    m_y = float(double(dy) / rect.height());
}

void PointData::normalizedToRender(const QRectF &rect)
{
    if (rect.width() == 0 || rect.height() == 0)
        return;
    const float sx = float(rect.width() * double(m_x));
    const float sy = float(rect.height() * double(m_y));
    m_x = float(rect.left() + double(sx));
    m_y = float(rect.top() + double(sy));
}
