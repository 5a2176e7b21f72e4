/*
 * Builds a signalling frame from a type byte, a four-byte length and the body, and refuses a body
 * over the limit before anything is written.
 */
#include "outgoingframe.h"

#include "framesession.h"
#include "signal/signalframe.h"
#include "transportlog.h"

namespace sdkserver {

std::optional<std::string> outgoingFrame(const FrameSession &session, uint8_t type, std::string_view body)
{
    std::string frame;
    if (!appendOutgoingFrame(session, type, body, frame))
        return std::nullopt;
    return frame;
}

bool appendOutgoingFrame(const FrameSession &session, uint8_t type, std::string_view body, std::string &to)
{
    if (body.size() > size_t(zorvi::SignalFrame::maxBodySize)) {
        transportLog(session.peer() + ": frame of type " + std::to_string(type) + " with " + std::to_string(body.size())
                     + " bytes not sent, the most is " + std::to_string(zorvi::SignalFrame::maxBodySize));
        return false;
    }
    // The shifts put the lowest byte first whatever the host's byte order: a body of 300 bytes
    // gives the length bytes 44, 1, 0, 0.
    const uint32_t length = uint32_t(body.size());
    const char header[zorvi::SignalFrame::headerSize]
        = {char(type), char(length), char(length >> 8), char(length >> 16), char(length >> 24)};
    to.append(header, sizeof header);
    to += body;
    return true;
}

} // namespace sdkserver
