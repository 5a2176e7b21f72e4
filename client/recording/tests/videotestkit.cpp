#include "videotestkit.h"

#include "lessonservices.h"

#include <QJsonArray>

QByteArray videoBytes(qint64 size, int seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    char *data = bytes.data();
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(seed * 37 + i * 7 + (i >> 13));
    return bytes;
}

QStringList courseVideoRequests(const LessonServices &services)
{
    QStringList requests;
    for (const QJsonValue &entry : services.state().value(QStringLiteral("courseVideoRequests")).toArray()) {
        const QJsonObject request = entry.toObject();
        if (request.value(QStringLiteral("op")).toString() == QLatin1String("query"))
            requests << QStringLiteral("query ") + request.value(QStringLiteral("names")).toString();
        else
            requests << QStringLiteral("piece %1 %2+%3")
                            .arg(request.value(QStringLiteral("name")).toString())
                            .arg(qint64(request.value(QStringLiteral("offset")).toDouble()))
                            .arg(qint64(request.value(QStringLiteral("size")).toDouble()));
    }
    return requests;
}

QJsonObject courseVideoState(const LessonServices &services, const QString &roomId, const QString &name)
{
    for (const QJsonValue &entry : services.state().value(QStringLiteral("courseVideos")).toArray()) {
        if (entry.toObject().value(QStringLiteral("key")).toString() == roomId + QLatin1Char('/') + name)
            return entry.toObject();
    }
    return {};
}
