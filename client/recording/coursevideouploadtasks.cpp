#include "coursevideouploadtasks.h"

#include "coursevideoinfocommitter.h"
#include "coursevideouploadqueue.h"

CourseVideoUploadTasks::CourseVideoUploadTasks(const FileInforCommit::Options &options)
    : m_options(options)
{ }

UploadQueue *CourseVideoUploadTasks::createQueue(QObject *parent)
{
    return new CourseVideoUploadQueue(parent);
}

VideoInfoCommitter *CourseVideoUploadTasks::createCommitter(QObject *parent)
{
    return new CourseVideoInfoCommitter(m_options, parent);
}
