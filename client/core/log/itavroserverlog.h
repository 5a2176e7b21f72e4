#pragma once

#include <QString>

// The log writer's side towards the administration service.
class ITavroServerLog
{
public:
    virtual ~ITavroServerLog() = default;
    virtual void onServerHook() = 0;
    // Stored for the service's use; the client itself does not filter by it.
    virtual void setUploadLevel(int level) = 0;
    // Sends a text to the service's log collection.
    virtual void doUpload(const QString &log) = 0;
};
