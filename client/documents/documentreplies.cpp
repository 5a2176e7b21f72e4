#include "documentreplies.h"

#include "http/tavrohttp.h"

namespace DocumentReplies {

StatusReply readStatus(const QJsonDocument &data)
{
    const QJsonObject object = data.object();
    StatusReply reply;
    const QJsonValue id = object.value(QStringLiteral("id"));
    reply.id = id.isString() || id.isDouble() ? id.toVariant().toString() : QString();
    reply.status = jsonIntOr(object.value(QStringLiteral("status")), 0);
    reply.pageCount = jsonIntOr(object.value(QStringLiteral("file_pages")), 0);
    reply.converted = countConvertedPages(object.value(QStringLiteral("imageList")).toArray());
    reply.imageBase = object.value(QStringLiteral("url")).toString();
    return reply;
}

int countConvertedPages(const QJsonArray &imageList)
{
    int converted = 0;
    for (const QJsonValue &element : imageList) {
        const QJsonObject images = element.toObject();
        for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
            if (it.value() != QJsonValue(QStringLiteral("1")))
                continue;
            bool ok = false;
            const int number = it.key().section(QLatin1Char('.'), 0, 0).toInt(&ok, 10);
            if (ok && number >= 1)
                ++converted;
        }
    }
    return converted;
}

QSize readImageSize(const QJsonDocument &reply)
{
    const QJsonObject object = reply.object();
    const auto side = [&object](const char *key) {
        bool ok = false;
        const int value
            = object.value(QLatin1String(key)).toObject().value(QStringLiteral("value")).toString().toInt(&ok, 10);
        return ok && value >= 1 && value <= kMaxImageSide ? value : 0;
    };
    const int width = side("ImageWidth");
    const int height = side("ImageHeight");
    if (width == 0 || height == 0)
        return QSize(0, 0);
    return QSize(width, height);
}

} // namespace DocumentReplies
