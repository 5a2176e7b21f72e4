/*
 * Stands in for the upload queue, the committer and the factory that makes them. FakeUploads
 * creates the other two under the given parent and keeps pointers to them, through which a test
 * sets their state and reads what was called.
 */
#pragma once

// The upload objects the scripting bridge drives, noting their calls; a test
// says which files are still uploading.

#include "uploadqueue.h"
#include "uploadtasksfactory.h"
#include "videoinfocommitter.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

class FakeUploadQueue : public UploadQueue
{
public:
    using UploadQueue::UploadQueue;
    QStringList calls;
    QSet<QString> unfinished;
    void startTask(int delayMs) override { calls << QStringLiteral("start %1").arg(delayMs); }
    void stopTask() override { calls << QStringLiteral("stop"); }
    void addTask(const QString &roomId, const QString &fileName, const QString &dirPath) override
    {
        calls << QStringLiteral("add %1 %2 %3").arg(roomId, fileName, dirPath);
    }
    void retryTask(const QString &fileName) override { calls << "retry " + fileName; }
    // A file counts as finished unless the test has put its name into unfinished.
    bool getCommiteStateByName(const QString &fileName) const override { return !unfinished.contains(fileName); }
};

class FakeCommitter : public VideoInfoCommitter
{
public:
    using VideoInfoCommitter::VideoInfoCommitter;
    int restarts = 0;
    bool allFinished = true;
    bool isAllFinished() const override { return allFinished; }
    void restartTasks() override { ++restarts; }
};

// The pointers follow the latest objects made and turn null when those are deleted. The count
// covers queues and committers together, so one of each gives 2.
class FakeUploads : public UploadTasksFactory
{
public:
    QPointer<FakeUploadQueue> queue;
    QPointer<FakeCommitter> committer;
    int made = 0;
    UploadQueue *createQueue(QObject *parent) override
    {
        ++made;
        return queue = new FakeUploadQueue(parent);
    }
    VideoInfoCommitter *createCommitter(QObject *parent) override
    {
        ++made;
        return committer = new FakeCommitter(parent);
    }
};
