#include <nyDraw/pagedata.h>
#include <nyDraw/shapedata.h>

#include <QSet>

PageData::PageData() = default;

PageData::PageData(const QString &id)
    : m_id(id)
{ }

PageData::~PageData()
{
    // A shape appended twice by mistake must still be deleted only once.
    const QSet<ShapeData *> owned(m_shapes.cbegin(), m_shapes.cend());
    qDeleteAll(owned);
}

void PageData::append(ShapeData *shape)
{
    if (!shape)
        return;
    m_shapes.append(shape);
    if (!m_indexStale)
        indexShape(shape);
}

void PageData::appendPoint(const QString &shapeId, float x, float y)
{
    if (ShapeData *shape = shapeById(shapeId))
        shape->appendPoint(x, y);
}

void PageData::insertPoint(const QString &shapeId, int position, float x, float y)
{
    if (ShapeData *shape = shapeById(shapeId))
        shape->insertPoint(position, x, y);
}

bool PageData::contains(const QString &id) const
{
    return firstWithId(id) != nullptr;
}

void PageData::remove(const QString &id)
{
    ShapeData *shape = firstWithId(id);
    if (!shape)
        return;
    m_shapes.removeAt(m_shapes.indexOf(shape));
    unindex(shape);
}

void PageData::removeAt(int index)
{
    if (index < 0 || index >= m_shapes.size())
        return;
    ShapeData *shape = m_shapes.takeAt(index);
    unindex(shape);
}

void PageData::clear()
{
    m_shapes.clear();
    m_byId.clear();
    m_repeatedIds = 0;
    m_indexStale = false;
}

ShapeData *PageData::shapeById(const QString &id) const
{
    return id.isEmpty() ? nullptr : firstWithId(id);
}

ShapeData *PageData::firstWithId(const QString &id) const
{
    ShapeData *shape = m_indexStale ? nullptr : m_byId.value(id);
    // A shape renamed on the page is found again by a lookup built anew.
    if (m_indexStale || (shape && shape->id() != id)) {
        m_byId.clear();
        m_repeatedIds = 0;
        m_indexStale = false;
        for (ShapeData *listed : m_shapes)
            indexShape(listed);
        shape = m_byId.value(id);
    }
    return shape;
}

void PageData::indexShape(ShapeData *shape) const
{
    const auto found = m_byId.constFind(shape->id());
    if (found == m_byId.cend())
        m_byId.insert(shape->id(), shape);
    else
        ++m_repeatedIds;
}

void PageData::unindex(const ShapeData *shape)
{
    if (m_indexStale)
        return;
    if (m_repeatedIds > 0) {
        m_indexStale = true;
        return;
    }
    m_byId.remove(shape->id());
}
