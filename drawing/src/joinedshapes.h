#pragma once

#include <QHash>
#include <QList>
#include <QRectF>

#include <set>

class QGraphicsItem;

// Shapes that joined the shown page from outside and are not drawn into the
// drawing panel's picture yet, and the rectangles the scene will report for
// them. They are held by address only: a shape may be gone before it is
// drawn, so they are looked up among the scene's items, never followed.
class JoinedShapes
{
public:
    void add(const QGraphicsItem *item, const QRectF &reportedRect);
    // Whether the scene reported that rectangle for a joined shape; each counts once.
    bool takeReport(const QRectF &rect);
    // A turn's reports came: what they did not hold is not expected any more.
    void forgetReports();

    bool contains(const QGraphicsItem *item) const { return m_order.contains(item); }
    bool isEmpty() const { return m_order.isEmpty(); }
    void remove(const QGraphicsItem *item) { m_order.remove(item); }
    void clear() { m_order.clear(); }
    // Forgets every shape but those.
    void keepOnly(const QList<QGraphicsItem *> &items);
    // The joined ones of the items, lowest in the stack first, then in the order they came.
    QList<QGraphicsItem *> inStackOrder(const QList<QGraphicsItem *> &items) const;

private:
    struct RectOrder
    {
        bool operator()(const QRectF &a, const QRectF &b) const;
    };

    QHash<const QGraphicsItem *, quint64> m_order;
    quint64 m_count = 0;
    std::multiset<QRectF, RectOrder> m_reports;
};
