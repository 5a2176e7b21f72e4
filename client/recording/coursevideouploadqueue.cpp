#include "coursevideouploadqueue.h"

#include "filecommittask.h"

CourseVideoUploadQueue::CourseVideoUploadQueue(QObject *parent)
    : UploadQueue(parent)
    , m_task(new FileCommitTask(this))
{
    connect(m_task, &FileCommitTask::sigShowSpeed, this, &UploadQueue::sigShowSpeed);
    connect(m_task, &FileCommitTask::sigTaskState, this, &UploadQueue::sigTaskState);
    connect(m_task, &FileCommitTask::sigRetry, this, &UploadQueue::sigRetry);
    connect(m_task, &FileCommitTask::sigStop, this, &UploadQueue::sigStop);
}

void CourseVideoUploadQueue::startTask(int delayMs)
{
    m_task->startTask(delayMs);
}

void CourseVideoUploadQueue::stopTask()
{
    m_task->stopTask();
}

void CourseVideoUploadQueue::addTask(const QString &roomId, const QString &fileName, const QString &dirPath)
{
    m_task->addTask(roomId, fileName, dirPath);
}

void CourseVideoUploadQueue::retryTask(const QString &fileName)
{
    m_task->retryTask(fileName);
}

bool CourseVideoUploadQueue::getCommiteStateByName(const QString &fileName) const
{
    return m_task->getCommiteStateByName(fileName);
}
