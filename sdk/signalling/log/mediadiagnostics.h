#pragma once

#include <string>
#include <vector>

namespace zorvi {

struct MediaDevice
{
    int index = -1;
    std::string name;
    std::string uuid;
};

// What the log's diagnostics report reads of the media engine.
class MediaDiagnostics
{
public:
    virtual bool isInitFinished() = 0;
    virtual std::string engineVersion() = 0;
    // The media SDK's own version text.
    virtual std::string sdkVersion() = 0;
    virtual std::vector<MediaDevice> micList() = 0;
    virtual std::vector<MediaDevice> soundList() = 0;
    virtual std::vector<MediaDevice> cameraList() = 0;

protected:
    ~MediaDiagnostics() = default;
};

// The media SDK's, once it made its engine owner; null before.
MediaDiagnostics *processMediaDiagnostics();
void setProcessMediaDiagnostics(MediaDiagnostics *media);

} // namespace zorvi
