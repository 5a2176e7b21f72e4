#include "joinedshapes.h"

#include <QGraphicsItem>

#include <algorithm>
#include <tuple>

bool JoinedShapes::RectOrder::operator()(const QRectF &a, const QRectF &b) const
{
    return std::make_tuple(a.x(), a.y(), a.width(), a.height()) < std::make_tuple(b.x(), b.y(), b.width(), b.height());
}

void JoinedShapes::add(const QGraphicsItem *item, const QRectF &reportedRect)
{
    m_order.insert(item, m_count++);
    m_reports.insert(reportedRect);
}

bool JoinedShapes::takeReport(const QRectF &rect)
{
    const auto found = m_reports.find(rect);
    if (found == m_reports.end())
        return false;
    m_reports.erase(found);
    return true;
}

void JoinedShapes::forgetReports()
{
    m_reports.clear();
}

void JoinedShapes::keepOnly(const QList<QGraphicsItem *> &items)
{
    QHash<const QGraphicsItem *, quint64> kept;
    for (const QGraphicsItem *item : items)
        kept.insert(item, m_order.value(item));
    m_order = kept;
}

QList<QGraphicsItem *> JoinedShapes::inStackOrder(const QList<QGraphicsItem *> &items) const
{
    QList<QGraphicsItem *> joined;
    for (QGraphicsItem *item : items) {
        if (m_order.contains(item))
            joined.append(item);
    }
    std::sort(joined.begin(), joined.end(), [this](const QGraphicsItem *a, const QGraphicsItem *b) {
        return std::make_pair(a->zValue(), m_order.value(a)) < std::make_pair(b->zValue(), m_order.value(b));
    });
    return joined;
}
