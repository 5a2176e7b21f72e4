/*
 * Picks the name field by the room code, "12-3" giving "studentname" and "12" giving "classname";
 * hasData stays true when that field is missing.
 */
#include "roomnameanswer.h"

#include <QJsonObject>

RoomNameAnswer RoomNameAnswer::read(const QJsonDocument &data, const QString &classCode)
{
    RoomNameAnswer answer;
    if (!data.isObject() || data.object().isEmpty())
        return answer;
    answer.hasData = true;
    const QLatin1String key
        = classCode.contains(QLatin1Char('-')) ? QLatin1String("studentname") : QLatin1String("classname");
    answer.names = data.object().value(key).toString();
    return answer;
}
