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
    if (shape)
        m_shapes.append(shape);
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
    for (const ShapeData *shape : m_shapes) {
        if (shape->id() == id)
            return true;
    }
    return false;
}

void PageData::remove(const QString &id)
{
    for (int i = 0; i < m_shapes.size(); ++i) {
        if (m_shapes.at(i)->id() == id) {
            m_shapes.removeAt(i);
            return;
        }
    }
}

void PageData::removeAt(int index)
{
    if (index >= 0 && index < m_shapes.size())
        m_shapes.removeAt(index);
}

void PageData::clear()
{
    m_shapes.clear();
}

ShapeData *PageData::shapeById(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    for (ShapeData *shape : m_shapes) {
        if (shape->id() == id)
            return shape;
    }
    return nullptr;
}
