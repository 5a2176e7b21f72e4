#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The shapes stored per room, board type and file, page by page, in the
// order they were added. Every change is also written, whole, to one file
// per room, type and file below the folder, before it counts.
class BoardStore
{
public:
    struct Key
    {
        QString roomId;
        int type = 0; // 0 main board, 1 mini board
        QString fileId;
    };

    explicit BoardStore(const QString &folder);

    // Adds a shape record to a page; a record with the same id on that page
    // is replaced where it stands.
    bool add(const Key &key, int page, const QString &id, const QString &content, QString *error);
    // Removes the named shapes from a page; the number removed, or -1.
    int remove(const Key &key, int page, const QStringList &ids, QString *error);
    // {"<page>": [{"<id>": "<record>"}, ...], ...} of one file.
    QJsonObject get(const Key &key) const;
    // Every file's page numbers and shape ids, for the state view.
    QJsonArray toJson() const;

private:
    using Page = QList<QPair<QString, QString>>; // id, record
    using Pages = QMap<int, Page>;

    static QString keyText(const Key &key);
    static QJsonObject pagesJson(const Pages &pages);
    bool commit(const Key &key, const Pages &pages, QString *error);

    QString m_folder;
    QMap<QString, Pages> m_files;
    QMap<QString, Key> m_keys;
};
