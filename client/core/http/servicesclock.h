#pragma once

#include <QDateTime>
#include <QString>

// The services give their times as "yyyy-MM-dd hh:mm:ss" on their own wall
// clock, with no zone. They are read and compared as that wall clock, never
// through this machine's zone: a time in its spring-forward hour does not
// exist there, and its daylight-saving change between two times would add or
// drop an hour.
namespace ServicesClock {

// Invalid when the text is not such a time. The time it gives shows as the
// services wrote it.
QDateTime read(const QString &text);

// The seconds from one of the services' times to another, positive when the
// second is later; 0 when either is invalid.
qint64 secondsBetween(const QDateTime &from, const QDateTime &to);

} // namespace ServicesClock
