#pragma once

#include "uploadqueue.h"

class FileCommitTask;

// The lobby's upload queue over the resumable piece upload.
class CourseVideoUploadQueue : public UploadQueue
{
    Q_OBJECT
public:
    explicit CourseVideoUploadQueue(QObject *parent = nullptr);

    void startTask(int delayMs) override;
    void stopTask() override;
    void addTask(const QString &roomId, const QString &fileName, const QString &dirPath) override;
    void retryTask(const QString &fileName) override;
    bool getCommiteStateByName(const QString &fileName) const override;

private:
    FileCommitTask *m_task; // a child
};
