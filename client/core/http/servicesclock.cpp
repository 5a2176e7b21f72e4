#include "http/servicesclock.h"

namespace ServicesClock {

namespace {

// UTC has neither a gap nor a repeated hour: every wall-clock time the
// services give is one there, and the seconds between two are the wall
// clock's.
QDateTime asWallClock(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime read(const QString &text)
{
    const int space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return QDateTime();
    const QDate date = QDate::fromString(text.left(space), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(space + 1), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return asWallClock(date, time);
}

qint64 secondsBetween(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    return asWallClock(from.date(), from.time()).secsTo(asWallClock(to.date(), to.time()));
}

} // namespace ServicesClock
