#pragma once

class QObject;
class UploadQueue;
class VideoInfoCommitter;

// Makes the upload objects the scripting bridge owns; the program hands in
// the recording subsystem's, tests their fakes.
class UploadTasksFactory
{
public:
    virtual ~UploadTasksFactory() = default;
    virtual UploadQueue *createQueue(QObject *parent) = 0;
    virtual VideoInfoCommitter *createCommitter(QObject *parent) = 0;
};
