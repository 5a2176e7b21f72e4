#pragma once

#include <QObject>
#include <QString>

// The registration of recorded class videos as the scripting bridge drives
// it; each registered video is announced for upload. The recording
// subsystem implements it.
class VideoInfoCommitter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isAllFinished() const = 0;
    // Lets failed registrations be tried again.
    virtual void restartTasks() = 0;
    // Queues the class videos of a room that a lesson window left behind.
    virtual void addRoomFiles(const QString &roomId, bool classOver, bool waitFirst) = 0;

signals:
    void sigStartCommitFile(const QString &roomID, const QString &fileName, const QString &dirPath, qint64 fileSize);
    void sigRetry();
};
