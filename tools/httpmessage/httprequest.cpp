/*
 * Works out the path, query and single header values from the stored request on each call; the
 * first matching header wins.
 */
#include "httprequest.h"

#include <QUrl>

QString HttpRequest::path() const
{
    return QUrl::fromEncoded(target).path();
}

QUrlQuery HttpRequest::query() const
{
    return QUrlQuery(QUrl::fromEncoded(target));
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}
