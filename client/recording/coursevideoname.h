#pragma once

#include <QString>

// Names of recorded class videos: the room id with every "|" written as "_",
// then "@", then further characters, then ".flv". Reading the room id back
// turns every "_" into "|", so a room id that itself holds "_" comes back
// with "|" there.
namespace CourseVideoName {

// The listing filter that finds every class video of a folder.
inline QString videoFilter()
{
    return QStringLiteral("*@*.flv");
}

// What a probe of the file's writer appends to the name for a moment.
inline QString probeSuffix()
{
    return QStringLiteral("_comite");
}

// The room id of a class video's file name; empty when the name is not one
// (no room part before "@", a "|" in it, not ending in ".flv", or a folder
// in the name).
QString roomIdOf(const QString &fileName);

// The start of the names of the room's videos: the written room id and "@".
QString prefixOf(const QString &roomId);

} // namespace CourseVideoName
