// Feeds arbitrary messages to the status frame reader, and the same bytes
// framed correctly to the schema decoder behind it. Besides not crashing or
// reading outside the message:
// - an accepted frame must be exactly what the writer produces for its
//   payload, followed by whatever trailed it;
// - any bytes framed by the writer come back whole from the reader;
// - a payload the schema decodes must decode again, unchanged, from what it
//   encodes to (blind mutations rarely fix up the checksum, so without the
//   framing step the decoder would only ever see the seeds).
#include "status/statusframe.h"
#include "status/statusrequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template<typename Message> void decodeTwice(const QByteArray &payload)
{
    Message first;
    if (!first.ParseFromArray(payload.constData(), payload.size()))
        return;
    const std::string wire = first.SerializeAsString();
    Message second;
    if (!second.ParseFromString(wire) || second.SerializeAsString() != wire)
        std::abort();
}

void decodePayload(const QByteArray &payload)
{
    decodeTwice<statusproto::MessageWebsocketResponse>(payload);
    decodeTwice<statusproto::MessageWebsocketRequest>(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(INT32_MAX - StatusFrame::kOverhead))
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    // Raw data: the sanitizers see the message's true end, not a copy's padding.
    const QByteArray message = QByteArray::fromRawData(bytes, int(size));
    QByteArray payload;
    if (decodeStatusFrame(message, &payload)) {
        const QByteArray frame = encodeStatusFrame(payload.constData(), payload.size());
        if (!message.startsWith(frame))
            std::abort();
        decodePayload(payload);
    }

    QByteArray body;
    if (!decodeStatusFrame(encodeStatusFrame(bytes, int(size)), &body) || body != message)
        std::abort();
    decodePayload(body);
    return 0;
}
