#pragma once

#include <cstdint>
#include <string>

namespace zorvi {

// The type byte of a signalling frame.
enum SignalMsgType : uint8_t {
    MsgLogin = 'Q',
    MsgBroadcastRpc = 'S',
    MsgUnicastRpc = 'T',
    MsgBroadcastPkg = 'U',
    MsgUnicastPkg = 'V',
    MsgHeartbeat = 0xFC,
    MsgSessionAck = 'R',
    MsgPackageIndex = '`',
    MsgUserIn = 'a',
    MsgSessionOff = 'b',
    MsgMemberCount = 'c',
    MsgUserOut = 'd',
    MsgUserEvent = 'e',
    MsgChat = 'f',
    MsgUserEventG = 'g',
    MsgRpc = 'h',
    MsgStatusAdd = 'i',
    MsgStatusDelete = 'p',
    MsgStatusUpdate = 'q',
    MsgPackage = 'r',
    MsgKeepAck = 0xFD,
};

// A frame is the type byte, the body length as a little-endian int32 and the
// body; header and body together at most maxFrameSize bytes.
struct SignalFrame
{
    static constexpr int headerSize = 5;
    static constexpr int maxFrameSize = 100000;
    static constexpr int maxBodySize = maxFrameSize - headerSize;

    static std::string build(uint8_t type, const std::string &body);
    // The announced body length of a complete header. Inline: every frame
    // of every transport asks, and as a call it cost a relay more than its
    // four loads.
    static int32_t bodyLength(const char *header)
    {
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= uint32_t(uint8_t(header[1 + i])) << (8 * i);
        return int32_t(length);
    }
};

// One received frame: type, announced length and the body bytes that came
// (never more than were received). A negative length gives type 0 and no body.
struct SignalMessage
{
    uint8_t type = 0;
    int32_t length = 0;
    std::string body;

    static SignalMessage fromBytes(const char *data, int size);
};

} // namespace zorvi
