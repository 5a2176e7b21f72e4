#pragma once

#include <QPainterPath>
#include <QRectF>

#include <algorithm>

// The outline of a stroke: a chain of separate segments through its points,
// and the bounds of those points. While points are only appended, sync() adds
// just the new ones, so capturing a point costs the same however long the
// stroke is; any other change calls invalidate() and the next sync() starts over.
// The path follows only when asked for, from the same points: a stroke being
// drawn needs its bounds at every point, its path only for a hit test.
class PolylineOutline
{
public:
    void invalidate() { m_inSync = false; }

    // Points is any indexable list; pos(point) gives its position.
    template<typename Points, typename Pos> void sync(const Points &points, Pos pos)
    {
        if (!m_inSync || m_count > int(points.size()))
            restart();
        for (; m_count < int(points.size()); ++m_count)
            add(pos(points.at(m_count)));
    }

    // A path given outright; the next sync() rebuilds from the points.
    void setPath(const QPainterPath &path)
    {
        m_path = path;
        m_pathCount = 0;
        m_inSync = false;
    }

    // The path through the points last synced: `points` must hold them still.
    template<typename Points, typename Pos> const QPainterPath &path(const Points &points, Pos pos) const
    {
        if (!m_inSync)
            return m_path;
        for (; m_pathCount < m_count && m_pathCount < int(points.size()); ++m_pathCount) {
            const QPointF p = pos(points.at(m_pathCount));
            if (m_pathCount > 0)
                m_path.lineTo(p);
            m_path.moveTo(p);
        }
        return m_path;
    }
    QRectF bounds() const { return QRectF(m_minX, m_minY, m_maxX - m_minX, m_maxY - m_minY); }

private:
    void restart()
    {
        m_path = QPainterPath();
        m_pathCount = 0;
        m_count = 0;
        m_minX = m_minY = m_maxX = m_maxY = 0;
        m_inSync = true;
    }

    void add(const QPointF &p)
    {
        if (m_count == 0) {
            m_minX = m_maxX = p.x();
            m_minY = m_maxY = p.y();
            return;
        }
        m_minX = std::min(m_minX, p.x());
        m_maxX = std::max(m_maxX, p.x());
        m_minY = std::min(m_minY, p.y());
        m_maxY = std::max(m_maxY, p.y());
    }

    // Holds the first m_pathCount synced points; path() adds the rest.
    mutable QPainterPath m_path;
    mutable int m_pathCount = 0;
    int m_count = 0;
    bool m_inSync = false;
    qreal m_minX = 0;
    qreal m_minY = 0;
    qreal m_maxX = 0;
    qreal m_maxY = 0;
};
