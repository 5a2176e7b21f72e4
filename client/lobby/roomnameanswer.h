#pragma once

#include <QJsonDocument>
#include <QString>

// What the admin service's answer to a room name lookup says: for a room
// code with "-" (a one-to-one lesson) the student's name, for any other the
// class's name. Data that is not an object, or an empty object, holds
// nothing.
struct RoomNameAnswer
{
    bool hasData = false;
    QString names; // "" when the name is missing or not a text

    static RoomNameAnswer read(const QJsonDocument &data, const QString &classCode);
};
