#pragma once

#include <QObject>
#include <QString>

// The course video upload queue as the scripting bridge drives it: started
// after a delay, stopped, given files and retries, asked about a file. The
// recording subsystem implements it.
class UploadQueue : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startTask(int delayMs) = 0;
    virtual void stopTask() = 0;
    virtual void addTask(const QString &roomId, const QString &fileName, const QString &dirPath) = 0;
    virtual void retryTask(const QString &fileName) = 0;
    // True once the file's upload has finished (or it is not queued).
    virtual bool getCommiteStateByName(const QString &fileName) const = 0;

signals:
    void sigShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize);
    void sigTaskState(const QString &fileName, bool bSuccess);
    void sigRetry();
    void sigStop(bool bStop);
};
