#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

// One HTTP/1.1 request as it arrived.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The target's path, percent-decoded, without its query.
    QString path() const;
    QUrlQuery query() const;
    // Empty when absent; names compare case-insensitively.
    QByteArray header(const QByteArray &name) const;
};
