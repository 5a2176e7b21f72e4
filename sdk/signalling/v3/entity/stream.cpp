/*
 * Keeps the properties of one media stream beside the User base that describes its owner.
 * setStreamInfo fills them: it stores the server's text and spreads its members over the private
 * fields, which the getters then return. The status id comes by its own setter. Equality uses the
 * stream id made from that text, while ordering looks at the owner's role first.
 */
#include "vqmediasdk/stream.h"

#include "util/sdkjson.h"
#include "v3/entity/privatecopy.h"
#include "v3/entity/streamprivate.h"

#include <json/value.h>

#include <tuple>

namespace zorvi {

namespace {

// Maps role 1 to 0, role 3 to 1 and any other role to 2, so that a smaller rank sorts first.
int roleRank(int role)
{
    if (role == 1)
        return 0;
    return role == 3 ? 1 : 2;
}

} // namespace

Stream::Stream()
    : d(std::make_unique<StreamPrivate>())
{ }

Stream::Stream(const User &user)
    : User(user)
    , d(std::make_unique<StreamPrivate>())
{ }

Stream::Stream(User &&user)
    : User(user)
    , d(std::make_unique<StreamPrivate>())
{ }

Stream::Stream(const Stream &other)
    : User(other)
    , d(clonePrivate(other.d))
{ }

// The source gives up its stream part but keeps its user data, because the cast selects a copy of
// the base.
Stream::Stream(Stream &&other) noexcept
    : User(static_cast<const User &>(other))
    , d(std::move(other.d))
{ }

Stream::~Stream() = default;

Stream &Stream::operator=(const Stream &other)
{
    if (this != &other) {
        User::operator=(other);
        assignPrivate(d, other.d);
    }
    return *this;
}

Stream &Stream::operator=(Stream &&other) noexcept
{
    if (this != &other) {
        User::operator=(static_cast<const User &>(other));
        d = std::move(other.d);
    }
    return *this;
}

// Changes the owner without touching the stream fields, so the stream id and equality stay the
// same.
Stream &Stream::operator=(const User &user)
{
    User::operator=(user);
    return *this;
}

Stream &Stream::operator=(User &&user)
{
    User::operator=(static_cast<const User &>(user));
    return *this;
}

// Owner and status id do not count; two streams that have read no stream info share the empty id
// and are equal.
bool Stream::operator==(const Stream &other) const
{
    return d->streamId == other.d->streamId;
}

bool Stream::operator!=(const Stream &other) const
{
    return !(*this == other);
}

bool Stream::operator<(const Stream &other) const
{
    // Role rank goes first, then stream id, then the owner's session: role 3 with "9_9" precedes
    // role 2 with "1_1", as rank 1 is below 2. Ids compare as text, so "10_1" precedes "9_1".
    return std::make_tuple(roleRank(role()), d->streamId, getSession_id())
        < std::make_tuple(roleRank(other.role()), other.d->streamId, other.getSession_id());
}

int Stream::getVideoWidth() const
{
    return d->videoWidth;
}
int Stream::getVideoHeight() const
{
    return d->videoHeight;
}
int Stream::getStartBitrate() const
{
    return d->startBitrate;
}
int Stream::getMaxBitrate() const
{
    return d->maxBitrate;
}
int Stream::getAvgBitrate() const
{
    return d->avgBitrate;
}
int Stream::getTargetBitrate() const
{
    return d->targetBitrate;
}
int Stream::getMinBitrate() const
{
    return d->minBitrate;
}
int Stream::getMaxFramerate() const
{
    return d->maxFramerate;
}
unsigned Stream::getVid() const
{
    return d->vid;
}
unsigned Stream::getAid() const
{
    return d->aid;
}
int Stream::getVideoType() const
{
    return d->videoType;
}
int Stream::getContentType() const
{
    return d->contentType;
}
bool Stream::isLive() const
{
    return d->live;
}
std::string Stream::getIp() const
{
    return d->ip;
}
int Stream::getVideoCodecCode() const
{
    return d->videoCodecCode;
}
int Stream::getAudioCodecCode() const
{
    return d->audioCodecCode;
}
bool Stream::getVideoHide() const
{
    return d->videoHide;
}
std::string Stream::getServerGroup() const
{
    return d->serverGroup;
}
std::string Stream::getStreamInfo() const
{
    return d->streamInfo;
}
std::string Stream::getStatus_id() const
{
    return d->statusId;
}
void Stream::setStatus_id(const std::string &value)
{
    d->statusId = value;
}
// The session named inside the stream info; getSession_id of the User base gives the owner's and
// can differ.
std::string Stream::getSessionId() const
{
    return d->sessionId;
}
std::string Stream::getStreamId() const
{
    return d->streamId;
}

// The text comes from the server: a member of a kind the conversion refuses
// reads as a missing one instead of throwing out of the call.
void Stream::setStreamInfo(const std::string &value)
{
    // Stored before the parse, so getStreamInfo and getJson return the text even when it is not
    // JSON; the fields below then keep their former values.
    d->streamInfo = value;
    Json::Value info;
    if (!parseJson(value, info))
        return;
    // The stated return type makes this a reference; plain deduction would copy the value at each
    // call.
    auto at = [&info](const char *key) -> const Json::Value & {
        return member(info, key);
    };
    // The aid comes first: aid 7 and vid 9 give "7_9".
    d->streamId = std::to_string(lenientInt(at("aid"))) + "_" + std::to_string(lenientInt(at("vid")));
    d->sessionId = lenientText(at("session_id"));
    // From here each field is overwritten even when its member is missing, so the StreamPrivate
    // defaults do not outlast a successful parse.
    d->videoWidth = lenientInt(at("width"));
    d->videoHeight = lenientInt(at("height"));
    d->startBitrate = lenientInt(at("start_bitrate"));
    d->maxBitrate = lenientInt(at("max_bitrate"));
    d->avgBitrate = lenientInt(at("avg_bitrate"));
    d->targetBitrate = lenientInt(at("target_bitrate"));
    d->minBitrate = lenientInt(at("min_bitrate"));
    d->maxFramerate = lenientInt(at("max_framerate"));
    d->vid = lenientUInt(at("vid"));
    d->aid = lenientUInt(at("aid"));
    d->videoType = lenientInt(at("video_type"));
    d->contentType = int(lenientUInt(at("content_type")));
    d->live = lenientBool(at("live"));
    d->ip = lenientText(at("ip"));
    d->serverGroup = lenientText(at("server_group"));
    d->videoCodecCode = lenientInt(at("video_codec_code"));
    d->audioCodecCode = lenientInt(at("audio_codec_code"));
    d->videoHide = lenientBool(at("video_hide"));
}

std::string Stream::getJson() const
{
    Json::Value object(Json::objectValue);
    object["room_sdk_id"] = getRoom_sdk_id();
    object["session_extend"] = getSession_extend();
    object["session_id"] = getSession_id();
    object["user_extend"] = getUser_extend();
    // Written as a string holding JSON, not as a nested object; StreamBean reads it back in that
    // form.
    object["stream_info"] = d->streamInfo;
    return jsonToText(object);
}

} // namespace zorvi
