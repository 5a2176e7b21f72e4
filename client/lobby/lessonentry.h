#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>

// What the lobby's pages ask for when they open a lesson, and the machine
// figures checked before one opens.
namespace LessonEntry {

constexpr int kMinScreenWidth = 1366;
constexpr int kMinScreenHeight = 768;
constexpr int kMinAvailableMemoryMB = 1024;

// One lesson entry as a page method gives it.
struct Request
{
    QString classCode;
    QString lessonNum;
    QString schoolId;
    int userRole = 0;
    QString userId;
    QString nickName;
    QString roomId;
    QString loginName;
    QDateTime startTime; // invalid when not given or not readable
    QDateTime endTime;
    qint64 classDuration = -1; // -1 when not given
};

struct MachineFigures
{
    QSize screen;
    int totalMemoryMB = 0;
    int availableMemoryMB = 0;
};

// The warning the user must answer before a lesson opens on this machine;
// empty when the screen and the memory are fine.
QString machineWarning(const MachineFigures &figures);

// The page's JSON text of enterRoomByJson: the eight keys as texts, the two
// times as "yyyy-MM-dd hh:mm:ss" and "classDuration". False for a text that
// is not a JSON object; a missing or unreadable time stays invalid, a
// missing or unreadable duration stays -1.
bool readJson(const QString &text, Request *request);

} // namespace LessonEntry
