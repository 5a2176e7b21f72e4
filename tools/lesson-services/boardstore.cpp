#include "boardstore.h"

#include "storednames.h"

#include <QDir>
#include <QJsonDocument>

#include <algorithm>

BoardStore::BoardStore(const QString &folder)
    : m_folder(folder)
{ }

QString BoardStore::keyText(const Key &key)
{
    return QStringLiteral("%1/%2-%3").arg(key.roomId).arg(key.type).arg(key.fileId);
}

QJsonObject BoardStore::pagesJson(const Pages &pages)
{
    QJsonObject object;
    for (auto page = pages.constBegin(); page != pages.constEnd(); ++page) {
        QJsonArray shapes;
        for (const auto &shape : page.value())
            shapes.append(QJsonObject {{shape.first, shape.second}});
        object.insert(QString::number(page.key()), shapes);
    }
    return object;
}

bool BoardStore::commit(const Key &key, const Pages &pages, QString *error)
{
    const QString text = keyText(key);
    const QByteArray bytes = QJsonDocument(pagesJson(pages)).toJson(QJsonDocument::Indented);
    if (!saveWholeFile(QDir(m_folder).filePath(text + QStringLiteral(".json")), bytes, error))
        return false;
    m_files.insert(text, pages);
    m_keys.insert(text, key);
    return true;
}

bool BoardStore::add(const Key &key, int page, const QString &id, const QString &content, QString *error)
{
    Pages pages = m_files.value(keyText(key));
    Page &shapes = pages[page];
    auto it = std::find_if(shapes.begin(), shapes.end(), [&id](const auto &shape) { return shape.first == id; });
    if (it != shapes.end())
        it->second = content;
    else
        shapes.append(qMakePair(id, content));
    return commit(key, pages, error);
}

int BoardStore::remove(const Key &key, int page, const QStringList &ids, QString *error)
{
    Pages pages = m_files.value(keyText(key));
    if (!pages.contains(page))
        return 0;
    Page &shapes = pages[page];
    const int before = shapes.size();
    shapes.erase(
        std::remove_if(shapes.begin(), shapes.end(), [&ids](const auto &shape) { return ids.contains(shape.first); }),
        shapes.end());
    const int removed = before - shapes.size();
    if (removed == 0)
        return 0;
    if (shapes.isEmpty())
        pages.remove(page);
    return commit(key, pages, error) ? removed : -1;
}

QJsonObject BoardStore::get(const Key &key) const
{
    return pagesJson(m_files.value(keyText(key)));
}

QJsonArray BoardStore::toJson() const
{
    QJsonArray files;
    for (auto file = m_files.constBegin(); file != m_files.constEnd(); ++file) {
        const Key &key = m_keys[file.key()];
        QJsonObject pages;
        for (auto page = file.value().constBegin(); page != file.value().constEnd(); ++page) {
            QJsonArray ids;
            for (const auto &shape : page.value())
                ids.append(shape.first);
            pages.insert(QString::number(page.key()), ids);
        }
        files.append(QJsonObject {{QStringLiteral("roomId"), key.roomId},
                                  {QStringLiteral("type"), key.type},
                                  {QStringLiteral("fileId"), key.fileId},
                                  {QStringLiteral("pages"), pages}});
    }
    return files;
}
