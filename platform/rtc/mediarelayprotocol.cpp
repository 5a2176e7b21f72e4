/*
 * Turns relay messages into plain structs and structs back into bytes or JSON, keeping no state
 * between calls. Incoming data is checked before it is handed on: readFrame and readEvent start
 * from an Invalid result and replace it only once the whole message has passed. Outgoing control
 * texts start from a shared object carrying "op", gain their members and are written as compact
 * JSON. Binary headers are read and written byte by byte, so the host's byte order does not
 * matter.
 */
#include "mediarelayprotocol.h"

#include <json/json.h>

#include <memory>

namespace mediarelay {

namespace {

// Goes from the last byte down, so the first ends up lowest: 0x34 0x12 gives 0x12, then 0x1234.
uint64_t readLittleEndian(const uint8_t *bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void writeLittleEndian(uint64_t value, uint8_t *out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

std::string compactUtf8(const Json::Value &value)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation keeps the text on one line, without added whitespace.
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value);
}

Json::Value op(const char *name)
{
    Json::Value value(Json::objectValue);
    value["op"] = name;
    return value;
}

// Uid 0 is refused along with negative and non-numeric values; *uid is written only on success.
bool readUid(const Json::Value &value, uint32_t *uid)
{
    if (!value.isUInt() || value.asUInt() == 0)
        return false;
    *uid = value.asUInt();
    return true;
}

bool readCode(const Json::Value &value, int *code)
{
    if (!value.isInt())
        return false;
    *code = value.asInt();
    return true;
}

// Refuses negatives, so a count that was read is at least 0.
bool readCount(const Json::Value &value, int64_t *count)
{
    if (!value.isInt64() || value.asInt64() < 0)
        return false;
    *count = value.asInt64();
    return true;
}

} // namespace

bool isSendableVideoSize(int width, int height)
{
    // I420 halves the colour planes both ways, hence the even sizes.
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= kMaxWidth && height <= kMaxHeight;
}

Frame readFrame(const uint8_t *message, size_t size)
{
    Frame frame;
    // Must come first: the header reads below need 16 bytes, and the payload subtraction would
    // wrap on a shorter message.
    if (!message || size < kHeaderBytes)
        return frame;
    FrameHeader header;
    header.uid = uint32_t(readLittleEndian(message, 4));
    header.width = uint16_t(readLittleEndian(message + 4, 2));
    header.height = uint16_t(readLittleEndian(message + 6, 2));
    header.captureMs = readLittleEndian(message + 8, 8);
    const size_t payload = size - kHeaderBytes;
    // Only both sizes at 0 mean sound; a single 0 goes to the video branch and fails the size
    // check there.
    if (header.width == 0 && header.height == 0) {
        if (payload != kAudioBytes)
            return frame;
        frame.kind = Frame::Audio;
    } else {
        // A 640 x 360 picture needs exactly 345600 payload bytes, so a message of 345616.
        if (!isSendableVideoSize(header.width, header.height)
            || payload != size_t(header.width) * header.height * 3 / 2)
            return frame;
        frame.kind = Frame::Video;
    }
    frame.header = header;
    // Points into the caller's message, which must outlive the frame.
    frame.payload = message + kHeaderBytes;
    frame.payloadBytes = payload;
    return frame;
}

void writeHeader(const FrameHeader &header, uint8_t *out)
{
    writeLittleEndian(header.uid, out, 4);
    writeLittleEndian(header.width, out + 4, 2);
    writeLittleEndian(header.height, out + 6, 2);
    writeLittleEndian(header.captureMs, out + 8, 8);
}

Event readEvent(const std::string &text)
{
    Event event;
    if (text.empty() || text.size() > kMaxControlBytes)
        return event;
    Json::CharReaderBuilder builder;
    // A repeated key fails the parse instead of one value silently replacing the other.
    builder["rejectDupKeys"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    // isObject has to precede the lookup by key, which jsoncpp does not allow on arrays or plain
    // values.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &error) || !root.isObject()
        || !root["op"].isString())
        return event;
    const std::string name = root["op"].asString();
    bool ok = false;
    Event read;
    // A missing member is looked up as null, which fails the type checks like a mistyped one.
    if (name == "joined") {
        read.type = Event::Joined;
        ok = root["channel"].isString() && readUid(root["uid"], &read.uid);
        if (ok)
            read.channel = root["channel"].asString();
    } else if (name == "joinFailed") {
        read.type = Event::JoinFailed;
        ok = readCode(root["code"], &read.code);
    } else if (name == "renewFailed") {
        read.type = Event::RenewFailed;
        ok = readCode(root["code"], &read.code);
    } else if (name == "userJoined") {
        read.type = Event::UserJoined;
        ok = readUid(root["uid"], &read.uid);
    } else if (name == "userOffline") {
        read.type = Event::UserOffline;
        ok = readUid(root["uid"], &read.uid);
    } else if (name == "tokenWillExpire") {
        read.type = Event::TokenWillExpire;
        ok = true;
    } else if (name == "tokenExpired") {
        read.type = Event::TokenExpired;
        ok = true;
    } else if (name == "pong") {
        read.type = Event::Pong;
        ok = readCount(root["t"], &read.sentMs) && readCount(root["dropped"], &read.dropped);
    }
    // Drops half-read values: a pong with a good "t" but "dropped" of -1 returns the untouched
    // Invalid event.
    return ok ? read : event;
}

std::string joinText(const std::string &channel, uint32_t uid, const std::string &token)
{
    Json::Value value = op("join");
    value["channel"] = channel;
    value["uid"] = uid;
    value["token"] = token;
    return compactUtf8(value);
}

std::string leaveText()
{
    return compactUtf8(op("leave"));
}

std::string renewTokenText(const std::string &token)
{
    Json::Value value = op("renewToken");
    value["token"] = token;
    return compactUtf8(value);
}

std::string pingText(int64_t sentMs)
{
    Json::Value value = op("ping");
    value["t"] = Json::Int64(sentMs);
    return compactUtf8(value);
}

} // namespace mediarelay
