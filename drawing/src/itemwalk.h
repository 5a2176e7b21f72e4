#pragma once

#include <QList>

class QGraphicsItem;

// The items a redraw goes through, lowest in the stack first, each once over
// as many turns of the event loop as it takes: a turn goes on where the last
// one ended. They are held by address, so they are followed only while the
// scene holds the very items it held when they were taken; once one came or
// went, they are taken anew and walked again from the lowest (the redraw
// passes over those it drew).
class ItemWalk
{
public:
    // Whether the items must be taken anew, given every item of the scene in the scene's own order.
    bool isStale(const QList<QGraphicsItem *> &sceneItems) const { return sceneItems != m_sceneItems; }
    // The items to go through, taken while the scene holds sceneItems.
    void take(const QList<QGraphicsItem *> &sceneItems, const QList<QGraphicsItem *> &items)
    {
        m_sceneItems = sceneItems;
        m_items = items;
        m_at = 0;
    }
    // The item the walk is at; null once past the last.
    QGraphicsItem *current() const { return m_at < m_items.size() ? m_items.at(m_at) : nullptr; }
    void next() { ++m_at; }
    // Whether the walk is yet to come to the item. One it never held, such as
    // one that met a small area only after the walk was taken, it never comes to.
    bool willReach(const QGraphicsItem *item) const
    {
        return m_items.indexOf(const_cast<QGraphicsItem *>(item)) >= m_at;
    }

private:
    QList<QGraphicsItem *> m_sceneItems;
    QList<QGraphicsItem *> m_items;
    int m_at = 0;
};
