#pragma once

#include <nyDraw/nydraw_export.h>

#include <QHash>
#include <QList>
#include <QString>

class ShapeData;

// One page of shapes. The page owns the shapes in its list and deletes them
// with itself; taking a shape out of the list hands it to the caller.
class NYDRAW_EXPORT PageData
{
public:
    PageData();
    explicit PageData(const QString &id);
    // A copy would own the same shapes twice.
    PageData(const PageData &) = delete;
    PageData &operator=(const PageData &) = delete;
    ~PageData();

    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }

    // Takes the shape over; null is ignored.
    void append(ShapeData *shape);
    void appendPoint(const QString &shapeId, float x, float y);
    void insertPoint(const QString &shapeId, int position, float x, float y);
    bool contains(const QString &id) const;
    // remove, removeAt and clear only drop pointers: the caller takes the shapes over.
    void remove(const QString &id);
    void removeAt(int index);
    void clear();
    int shapeCount() const { return m_shapes.size(); }
    // The caller may change the list: the lookup by id is built again at its next use.
    QList<ShapeData *> *shapes()
    {
        m_indexStale = true;
        return &m_shapes;
    }
    const QList<ShapeData *> *shapes() const { return &m_shapes; }

    unsigned int zValueMax() const { return m_zValueMax; }
    void setZValueMax(unsigned int value) { m_zValueMax = value; }
    // Hands out the next stacking value.
    unsigned int AddZValueMax() { return m_zValueMax++; }

protected:
    // Null for an empty id, even when a shape with an empty id is on the page.
    // A shape keeps its id while it is on a page.
    ShapeData *shapeById(const QString &id) const;

private:
    // The first shape of the list with that id, or null; constant time.
    ShapeData *firstWithId(const QString &id) const;
    void indexShape(ShapeData *shape) const;
    // After a removal the next shape of a repeated id takes its place in the lookup.
    void unindex(const ShapeData *shape);

    QString m_id;
    QList<ShapeData *> m_shapes;
    // The lookup by id: each id's first shape in list order. Repeated ids are
    // rare (a page appended to twice); while there are any, a removal rebuilds it.
    mutable QHash<QString, ShapeData *> m_byId;
    mutable int m_repeatedIds = 0;
    mutable bool m_indexStale = false;
    unsigned int m_zValueMax = 1;
};
