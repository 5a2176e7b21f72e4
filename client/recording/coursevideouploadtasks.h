#pragma once

#include "fileinforcommit.h"
#include "uploadtasksfactory.h"

// Makes the lobby's upload objects over the course video upload and registration.
class CourseVideoUploadTasks : public UploadTasksFactory
{
public:
    explicit CourseVideoUploadTasks(const FileInforCommit::Options &options = {});

    UploadQueue *createQueue(QObject *parent) override;
    VideoInfoCommitter *createCommitter(QObject *parent) override;

private:
    const FileInforCommit::Options m_options;
};
