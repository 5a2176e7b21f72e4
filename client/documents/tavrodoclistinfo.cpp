/*
 * Turns the service's JSON list into document library entries, one fromJson call per array
 * element, appended behind what the caller's list already holds.
 */
#include "tavrodoclistinfo.h"

#include "http/servicesclock.h"
#include "http/tavrohttp.h"

TavroDocListInfo TavroDocListInfo::fromJson(const QJsonObject &item)
{
    TavroDocListInfo info;
    // Ids may come as numbers.
    const QJsonValue id = item.value(QStringLiteral("id"));
    // toString on a numeric JSON value gives an empty text, so the number 123 goes through
    // QVariant to become "123".
    info.id = id.isDouble() ? id.toVariant().toString() : id.toString();
    info.userId = item.value(QStringLiteral("user_id")).toString();
    info.fileName = item.value(QStringLiteral("file_name")).toString();
    info.fileSize = jsonIntOr(item.value(QStringLiteral("file_size")), 0);
    info.createTime = ServicesClock::read(item.value(QStringLiteral("create_time")).toString());
    // An entry without a type becomes 1 and so counts as a file, not a folder.
    info.fileType = jsonIntOr(item.value(QStringLiteral("fileType")), 1);
    return info;
}

void TavroDocListInfo::appendAll(const QJsonArray &list, QList<TavroDocListInfo> *docs)
{
    for (const QJsonValue &item : list)
        docs->append(fromJson(item.toObject()));
}
