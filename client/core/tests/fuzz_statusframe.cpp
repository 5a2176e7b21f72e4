// Feeds arbitrary messages to the status frame reader. Besides not crashing
// or reading outside the message, an accepted frame must be exactly what the
// writer produces for its payload, followed by whatever trailed it.
#include "status/statusframe.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(INT32_MAX))
        return 0;
    // Raw data: the sanitizers see the message's true end, not a copy's padding.
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QByteArray payload;
    if (!decodeStatusFrame(message, &payload))
        return 0;
    const QByteArray frame = encodeStatusFrame(payload.constData(), payload.size());
    if (!message.startsWith(frame))
        std::abort();
    return 0;
}
