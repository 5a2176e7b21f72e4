#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <map>

// One board file's shapes, page by page, in the order they were added. A
// shape is found by its id, not by a walk through its page, so that a change
// costs the same on a full board as on an empty one.
class BoardPages
{
public:
    // Adds a record to a page; one with the same id there is replaced where it stands.
    void add(int page, const QString &id, const QString &content);
    // Removes the named shapes from a page; the number removed.
    int remove(int page, const QStringList &ids);
    // True when the page holds one of the named shapes.
    bool holdsAny(int page, const QStringList &ids) const;

    // {"<page>": [{"<id>": "<record>"}, ...], ...}
    QJsonObject toJson() const;
    // {"<page>": ["<id>", ...], ...}
    QJsonObject idsJson() const;
    // Reads what toJson writes; false with a reason when the object is not that.
    static bool fromJson(const QJsonObject &object, BoardPages *pages, QString *error);

private:
    struct Page
    {
        std::map<qint64, QPair<QString, QString>> shapes; // by when first added: id, record
        QHash<QString, qint64> addedAt; // by id
    };

    QMap<int, Page> m_pages;
    qint64 m_nextAddedAt = 0;
};
