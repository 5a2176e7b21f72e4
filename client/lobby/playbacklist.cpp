/*
 * Sorts a playback reply into one status and turns that status into the popup and log texts. The
 * checks in read go from the outside in: the request, the object, the field, its type, then the
 * elements. Each early return leaves the entries empty, so they count only when the status is
 * Listed.
 */
#include "playbacklist.h"

#include <QJsonArray>
#include <QJsonObject>

PlaybackList PlaybackList::read(bool isSuccess, const QJsonDocument &response)
{
    // Starts as RequestFailed, so the first return needs no assignment.
    PlaybackList list;
    if (!isSuccess || !response.isObject())
        return list;
    const QJsonObject object = response.object();
    // Asked before the value is read, because a missing key reads as undefined, which would end up
    // as BadRecordList. So {} gives NoRecordList, a null field gives Empty, and [] gives Listed
    // without entries.
    if (!object.contains(QLatin1String("record_list"))) {
        list.status = NoRecordList;
        return list;
    }
    const QJsonValue records = object.value(QLatin1String("record_list"));
    if (records.isNull()) {
        list.status = Empty;
        return list;
    }
    if (!records.isArray()) {
        list.status = BadRecordList;
        return list;
    }
    list.status = Listed;
    const QJsonArray array = records.toArray();
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject record = value.toObject();
        auto text = [&record](const char *key) {
            // Going through QVariant also turns numbers into text: a durationTime of 90 becomes
            // "90", where QJsonValue::toString would give an empty string. A missing key gives an
            // empty string.
            return record.value(QLatin1String(key)).toVariant().toString();
        };
        list.entries.append(Entry {text("_id"), text("title"), text("record_flv"), text("start_record"),
                                   text("end_record"), text("durationTime")});
    }
    return list;
}

QString PlaybackList::popupText() const
{
    switch (status) {
    case Listed:
        return QString();
    case RequestFailed:
        return QStringLiteral("服务器请求课程回放时发生错误");
    case NoRecordList:
        return QStringLiteral("服务器返回用回放列表数据格式错误，不包含record_list字段");
    case Empty:
        return QStringLiteral("当前课程没有回放视频");
    case BadRecordList:
        return QStringLiteral("服务器返回用回放列表数据格式错误，格式错误字段：record_list");
    }
    return QString();
}

QString PlaybackList::logText(int errCode, const QString &errString, const QJsonDocument &response) const
{
    const QString data = QString::fromUtf8(response.toJson(QJsonDocument::Indented));
    switch (status) {
    case Listed:
        return QString();
    case RequestFailed:
        // The three texts are filled in by one call, so a "%1" inside the error text or the data
        // is not taken for a placeholder.
        return QStringLiteral("Get playback replay error, errCode: %1, errStr: %2, data: %3")
            .arg(QString::number(errCode), errString, data);
    case NoRecordList:
        return QStringLiteral("Get playback replay error, data not contains record_list, data: %1").arg(data);
    case Empty:
        return QStringLiteral("Get playback replay ok, play list is empty.");
    case BadRecordList:
        return QStringLiteral("Get playback replay error, record_list format error, data: %1").arg(data);
    }
    return QString();
}
