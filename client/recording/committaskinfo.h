#pragma once

#include <QString>

// One course video in the upload queue, named by its file name.
struct CommitTaskInfo
{
    static constexpr int kRetryBudget = 5;

    QString roomId;
    QString fileName;
    QString dirPath; // ends with "/"; the file is dirPath + fileName
    qint64 fileSize = 0; // when queued
    qint64 offset = -1; // bytes the service holds; -1 until it has said
    int retriesLeft = kRetryBudget; // below 0 the file has failed
    bool finished = false; // the service holds the whole file
    bool retryRequested = false; // the user asked for this file again
    qint64 bytesSent = 0; // of the current request body

    QString path() const { return dirPath + fileName; }
};
