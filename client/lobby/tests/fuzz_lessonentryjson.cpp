// Feeds any text to the reader of enterRoomByJson: only a JSON object is an
// entry, its duration is a whole count of at least -1, and a time is either
// read whole or left invalid.
#include "lessonentry.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    LessonEntry::Request request;
    const bool read = LessonEntry::readJson(text, &request);
    if (read != QJsonDocument::fromJson(text.toUtf8()).isObject())
        std::abort();
    if (request.classDuration < -1)
        std::abort();
    for (const QDateTime &time : {request.startTime, request.endTime}) {
        if (time.isValid() && time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).size() != 19)
            std::abort();
    }
    return 0;
}
