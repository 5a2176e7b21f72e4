// Feeds arbitrary texts to the reader of the service's offset answer, as
// the JSON layer hands them over. A held offset is a whole byte count that
// the answer itself names.
#include "heldoffset.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const HeldOffset held = HeldOffset::read(document);
    if (held.status != HeldOffset::Held) {
        if (held.offset != -1)
            std::abort();
        return 0;
    }
    const QJsonValue named = document.array().first().toObject().value(QStringLiteral("offset"));
    if (held.offset < 0 || double(held.offset) != named.toDouble())
        std::abort();
    return 0;
}
