#pragma once

#include "fileinforcommit.h"
#include "videoinfocommitter.h"

// The lobby's video-info committer over the registration of recorded class videos.
class CourseVideoInfoCommitter : public VideoInfoCommitter
{
    Q_OBJECT
public:
    explicit CourseVideoInfoCommitter(const FileInforCommit::Options &options, QObject *parent = nullptr);

    bool isAllFinished() const override;
    void restartTasks() override;
    void addRoomFiles(const QString &roomId, bool classOver, bool waitFirst) override;

private:
    FileInforCommit *m_commit; // a child
};
