#pragma once

#include "vqmediasdk/user.h"

namespace zorvi {

struct StreamPrivate;

// A published media stream; the User part is its publisher. Every field but
// stream_info and status_id comes from the stream_info JSON text.
class ZORVI_EXPORT Stream : public User
{
public:
    Stream();
    Stream(const User &user);
    Stream(User &&user);
    Stream(const Stream &other);
    Stream(Stream &&other) noexcept;
    ~Stream();
    Stream &operator=(const Stream &other);
    Stream &operator=(Stream &&other) noexcept;
    // Replaces the User part only.
    Stream &operator=(const User &user);
    Stream &operator=(User &&user);

    // Streams are equal when their stream ids are.
    bool operator==(const Stream &other) const;
    bool operator!=(const Stream &other) const;
    // Owners of role 1 first, then role 3, then the rest; within a rank by
    // stream id, then by the owner's session id.
    bool operator<(const Stream &other) const;

    int getVideoWidth() const;
    int getVideoHeight() const;
    int getStartBitrate() const;
    int getMaxBitrate() const;
    int getAvgBitrate() const;
    int getTargetBitrate() const;
    int getMinBitrate() const;
    int getMaxFramerate() const;
    unsigned getVid() const;
    unsigned getAid() const;
    int getVideoType() const;
    int getContentType() const;
    bool isLive() const;
    std::string getIp() const;
    int getVideoCodecCode() const;
    int getAudioCodecCode() const;
    bool getVideoHide() const;
    std::string getServerGroup() const;
    std::string getStreamInfo() const;
    // Stores the text and, when it is JSON, reads every stream field from it.
    void setStreamInfo(const std::string &value);
    std::string getStatus_id() const;
    void setStatus_id(const std::string &value);
    std::string getSessionId() const;
    // "<aid>_<vid>".
    std::string getStreamId() const;

    // The User part's four texts and "stream_info".
    std::string getJson() const;

private:
    std::unique_ptr<StreamPrivate> d;
};

} // namespace zorvi
