#pragma once

#include <string>

namespace zorvi {

// What a stream thread reports to the media facade.
class VqMediaCallback
{
public:
    virtual ~VqMediaCallback() = default;
    virtual void yuvData(const std::string &id, unsigned char *data, int length, int width, int height) = 0;
    virtual void mediaSuccess(const std::string &id) = 0;
    virtual void mediaFailed(const std::string &id, const std::string &message, int code) = 0;
    virtual void mediaDisconnect(const std::string &id) = 0;
    virtual void mediaConnect(const std::string &id) = 0;
    virtual void mediaInfo(const std::string &id, const std::string &text) = 0;
    virtual void mediaError(const std::string &id, const std::string &text) = 0;
    virtual void mediaReconnect(const std::string &id, const std::string &text) = 0;
    virtual void mediaPlayQuit(const std::string &id) = 0;
    virtual void mediaStatus(const std::string &id, int packets, int lossPercent, int kbps, int connected) = 0;
    virtual void mediaRemoteVolumeLevel(const std::string &id, int level) = 0;
    // The fourth value is the frame rate as the engine gives it; nothing uses it.
    virtual void mediaFrameSize(const std::string &id, int width, int height, int fps) = 0;
};

} // namespace zorvi
