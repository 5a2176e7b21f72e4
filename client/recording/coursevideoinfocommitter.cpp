#include "coursevideoinfocommitter.h"

CourseVideoInfoCommitter::CourseVideoInfoCommitter(const FileInforCommit::Options &options, QObject *parent)
    : VideoInfoCommitter(parent)
    , m_commit(new FileInforCommit(options, this))
{
    connect(m_commit, &FileInforCommit::sigStartCommitFile, this, &VideoInfoCommitter::sigStartCommitFile);
    connect(m_commit, &FileInforCommit::sigRetry, this, &VideoInfoCommitter::sigRetry);
}

bool CourseVideoInfoCommitter::isAllFinished() const
{
    return m_commit->isAllFinished();
}

void CourseVideoInfoCommitter::restartTasks()
{
    m_commit->restartTasks();
}

void CourseVideoInfoCommitter::addRoomFiles(const QString &roomId, bool classOver, bool waitFirst)
{
    m_commit->addRoomFiles(roomId, classOver, waitFirst);
}
