#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class LessonServices;

// Course videos as the tests of the upload and the registration see them.

// size bytes in a pattern of its own for each seed.
QByteArray videoBytes(qint64 size, int seed);

// The course video requests the services handled, in order: "query <names>"
// and "piece <name> <offset>+<size>".
QStringList courseVideoRequests(const LessonServices &services);

// What the services know of a room's course video ("held", "size",
// "registered", "isLast"); empty when nothing.
QJsonObject courseVideoState(const LessonServices &services, const QString &roomId, const QString &name);
