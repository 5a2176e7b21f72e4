#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

LogicalPage::LogicalPage(const QString &id)
    : PageData(id)
{ }

LogicalShape *LogicalPage::logicalShapeAt(int index) const
{
    const QList<ShapeData *> &list = *shapes();
    if (index < 0 || index >= list.size())
        return nullptr;
    return dynamic_cast<LogicalShape *>(list.at(index));
}

LogicalShape *LogicalPage::logicalShapeById(const QString &id) const
{
    return dynamic_cast<LogicalShape *>(shapeById(id));
}

QList<LogicalShape *> LogicalPage::logicalShapes() const
{
    QList<LogicalShape *> result;
    const QList<ShapeData *> &list = *shapes();
    result.reserve(list.size());
    for (ShapeData *shape : list) {
        if (auto *logical = dynamic_cast<LogicalShape *>(shape))
            result.append(logical);
    }
    return result;
}

QStringList LogicalPage::getShapeIds() const
{
    QStringList ids;
    const QList<ShapeData *> &list = *shapes();
    ids.reserve(list.size());
    for (const ShapeData *shape : list)
        ids.append(shape->id());
    return ids;
}
