/*
 * Builds the address for a user's picture and turns the JSON answer into a round pixmap. Nothing
 * is sent here: the caller fetches queryUrl and passes the answer to readReply, which decodes it
 * and hands it to toRound. A null pixmap stands for failure throughout.
 */
#include "headimage.h"

#include "http/serviceconfig.h"
#include "log/tavrolog.h"

#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>

namespace HeadImage {

QString queryUrl(const QString &userName, int role, int gender)
{
    QUrlQuery query;
    // Encoded beforehand so that a name cannot break the query: "a&b" goes out as "a%26b".
    query.addQueryItem(QStringLiteral("userName"), QString::fromLatin1(QUrl::toPercentEncoding(userName)));
    query.addQueryItem(QStringLiteral("type"), QString::number(role));
    query.addQueryItem(QStringLiteral("gender"), QString::number(gender));
    return ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform,
                                     QStringLiteral("getHeadImageByLoginUser"))
        + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

QPixmap readReply(const QJsonDocument &reply)
{
    const QJsonObject object = reply.object();
    if (!object.contains(QLatin1String("userName")) || !object.contains(QLatin1String("content"))) {
        TLOG_ERROR(QStringLiteral("Invalid response: not contains userName or content"));
        return QPixmap();
    }
    QPixmap picture;
    // Data that does not load leaves the picture null, which toRound logs and returns as null.
    picture.loadFromData(QByteArray::fromBase64(object.value(QLatin1String("content")).toString().toLatin1()));
    return toRound(picture, kRadius);
}

QPixmap toRound(const QPixmap &src, int radius)
{
    if (src.isNull()) {
        TLOG_ERROR(QStringLiteral("src is null"));
        return QPixmap();
    }
    const QSize size(2 * radius, 2 * radius);
    const QPixmap scaled = src.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPixmap round(size);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    // Qt caps the corner radius at half the side, so for a radius of 15 the 99 becomes 15 and the
    // square a circle.
    circle.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 99, 99, Qt::AbsoluteSize);
    painter.setClipPath(circle);
    painter.drawPixmap(0, 0, scaled);
    return round;
}

} // namespace HeadImage
