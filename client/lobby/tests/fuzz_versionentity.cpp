// The admin service's release answer, read from any bytes: never a crash; an
// object is read exactly when it has a version, the size is the answer's own
// whole number or -1, and the notes put together again are the answer's text.
#include "versionentity.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument answer
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const QJsonObject object = answer.object();
    VersionEntity entity;
    QString error;
    const bool read = VersionEntity::read(answer, &entity, &error);
    if (read != object.contains("version") || read != error.isEmpty())
        std::abort();
    if (!read)
        return 0;
    const QJsonValue size_ = object.value("file_size");
    if (entity.file_size != -1 && (!size_.isDouble() || size_.toDouble() != double(entity.file_size)))
        std::abort();
    if (entity.update_notes.join('|') != object.value("update_notes").toString())
        std::abort();
    return 0;
}
