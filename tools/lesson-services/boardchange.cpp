/*
 * Turns single changes to a board into journal lines and back, and replays them on a BoardPages. A
 * change is built by adding or removing, written by toLine, read again by fromLine and carried out
 * by applyTo. An empty addedId is what marks a removal, both in writing and in applying, so an
 * addition must have an id.
 */
#include "boardchange.h"

#include "boardpages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The keys are shared by toLine and fromLine; renaming one makes journals already on disk
// unreadable.
const QString kPage = QStringLiteral("page");
const QString kAdd = QStringLiteral("add");
const QString kContent = QStringLiteral("content");
const QString kRemove = QStringLiteral("remove");

} // namespace

BoardChange BoardChange::adding(int page, const QString &id, const QString &content)
{
    BoardChange change;
    change.page = page;
    change.addedId = id;
    change.content = content;
    return change;
}

BoardChange BoardChange::removing(int page, const QStringList &ids)
{
    BoardChange change;
    change.page = page;
    change.removedIds = ids;
    return change;
}

QByteArray BoardChange::toLine() const
{
    QJsonObject object {{kPage, page}};
    if (addedId.isEmpty()) {
        object.insert(kRemove, QJsonArray::fromStringList(removedIds));
    } else {
        object.insert(kAdd, addedId);
        object.insert(kContent, content);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool BoardChange::fromLine(const QByteArray &line, BoardChange *change)
{
    // Bytes that are not a JSON object give an empty object here, which then fails the page test.
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QJsonValue page = object.value(kPage);
    // Accepts whole numbers from 0 to 1e9, which fit an int. For 2.5, toInt falls back to 0, which
    // differs from 2.5, so the line is refused.
    if (!page.isDouble() || page.toDouble() < 0 || page.toDouble() > 1e9 || page.toInt() != page.toDouble())
        return false;
    if (object.value(kAdd).isString() && object.value(kContent).isString()) {
        *change = adding(page.toInt(), object.value(kAdd).toString(), object.value(kContent).toString());
        // An addition with an empty id would be applied as a removal, so it does not count as
        // read, although *change is already overwritten.
        return !change->addedId.isEmpty();
    }
    if (!object.value(kRemove).isArray())
        return false;
    // One id that is not a string fails the whole line and leaves *change as it was. An empty list
    // does read, as a removal of nothing.
    QStringList ids;
    for (const QJsonValue &id : object.value(kRemove).toArray()) {
        if (!id.isString())
            return false;
        ids.append(id.toString());
    }
    *change = removing(page.toInt(), ids);
    return true;
}

int BoardChange::applyTo(BoardPages *pages) const
{
    if (addedId.isEmpty())
        return pages->remove(page, removedIds);
    pages->add(page, addedId, content);
    return 0;
}
