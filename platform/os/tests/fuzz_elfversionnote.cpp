// The version-note reader over any bytes: it must never read outside them.
#include "elfversionresource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Handed over without a copy, so that a read past the end is caught by
    // the sanitizers.
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QMap<QString, QString> strings;
    ElfVersionResource::parse(image, &strings);
    return 0;
}
