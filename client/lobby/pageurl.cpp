/*
 * Parses the trimmed text tolerantly, then refuses relative or hostless addresses, such as
 * "example.com/a", and after them other schemes.
 */
#include "pageurl.h"

QUrl PageUrl::webAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    return url;
}
