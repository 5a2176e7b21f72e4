/*
 * Holds a board as two indexes per page that must agree: a map from a rising number to the record,
 * which keeps the order, and a hash from id to that number, which finds a record without a walk.
 * add and remove change both together. fromJson rebuilds them by calling add in the order toJson
 * wrote, so the numbers are made anew while the order within a page stays.
 */
#include "boardpages.h"

#include <QJsonArray>

#include <algorithm>

void BoardPages::add(int page, const QString &id, const QString &content)
{
    Page &shapes = m_pages[page];
    const auto known = shapes.addedAt.constFind(id);
    if (known != shapes.addedAt.constEnd()) {
        // The number stays as it was, so the shape keeps its place among the others.
        shapes.shapes[known.value()].second = content;
        return;
    }
    shapes.addedAt.insert(id, m_nextAddedAt);
    // Numbers run on across pages and are not reused: with a at 0 and b at 1, removing a and
    // adding it again gives it 2, after b.
    shapes.shapes.emplace(m_nextAddedAt++, qMakePair(id, content));
}

int BoardPages::remove(int page, const QStringList &ids)
{
    const auto found = m_pages.find(page);
    if (found == m_pages.end())
        return 0;
    int removed = 0;
    for (const QString &id : ids) {
        const auto known = found->addedAt.find(id);
        if (known == found->addedAt.end())
            continue;
        // Erased by number first, since the number is read through the iterator that the next line
        // ends. An id named twice counts once.
        found->shapes.erase(known.value());
        found->addedAt.erase(known);
        ++removed;
    }
    if (found->shapes.empty())
        m_pages.erase(found);
    return removed;
}

bool BoardPages::holdsAny(int page, const QStringList &ids) const
{
    const auto found = m_pages.constFind(page);
    if (found == m_pages.constEnd())
        return false;
    return std::any_of(ids.begin(), ids.end(), [&found](const QString &id) { return found->addedAt.contains(id); });
}

QJsonObject BoardPages::toJson() const
{
    QJsonObject object;
    for (auto page = m_pages.constBegin(); page != m_pages.constEnd(); ++page) {
        QJsonArray shapes;
        for (const auto &shape : page->shapes)
            shapes.append(QJsonObject {{shape.second.first, shape.second.second}});
        object.insert(QString::number(page.key()), shapes);
    }
    return object;
}

QJsonObject BoardPages::idsJson() const
{
    QJsonObject object;
    for (auto page = m_pages.constBegin(); page != m_pages.constEnd(); ++page) {
        QJsonArray ids;
        for (const auto &shape : page->shapes)
            ids.append(shape.second.first);
        object.insert(QString::number(page.key()), ids);
    }
    return object;
}

bool BoardPages::fromJson(const QJsonObject &object, BoardPages *pages, QString *error)
{
    // Filled aside and moved over at the end, so a failure half way leaves *pages as it was.
    BoardPages read;
    for (auto page = object.constBegin(); page != object.constEnd(); ++page) {
        bool isNumber = false;
        const int number = page.key().toInt(&isNumber);
        if (!isNumber || number < 0 || !page.value().isArray()) {
            *error = QStringLiteral("page \"%1\" is not a page number with a list of shapes").arg(page.key().left(40));
            return false;
        }
        for (const QJsonValue &shape : page.value().toArray()) {
            const QJsonObject member = shape.toObject();
            if (member.size() != 1 || !member.constBegin().value().isString()) {
                *error = QStringLiteral("a shape of page %1 is not {\"<id>\": \"<record>\"}").arg(number);
                return false;
            }
            read.add(number, member.constBegin().key(), member.constBegin().value().toString());
        }
    }
    *pages = std::move(read);
    return true;
}
