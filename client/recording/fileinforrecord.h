#pragma once

#include <QString>

// One recorded class video waiting for its registration with the service.
struct FileInforRecord
{
    static constexpr int kRetryBudget = 5;

    QString roomId;
    QString fileName;
    QString dirPath; // the video folder, ending with "/"
    qint64 fileSize = -1; // measured when nothing writes the file any more
    int waitRounds = 0; // ticks to wait before the first look at the file
    int retriesLeft = kRetryBudget; // registrations and status queries; below 0 failed
    int classState = -1; // the room's class status; -1 unknown, 2 over
    bool isLast = false; // the last of its room's files (by name) when queued
    bool done = false; // registered, or deleted as too small

    QString path() const { return dirPath + fileName; }
};
