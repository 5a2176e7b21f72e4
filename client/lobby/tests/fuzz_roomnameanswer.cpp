// The room name lookup's answer, read from any bytes: never a crash; data is
// found exactly when the answer is a non-empty object, and the names are the
// text the answer gives under the key the code chooses.
#include "roomnameanswer.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QJsonDocument answer
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const QJsonObject object = answer.object();
    for (const QString &code : {QStringLiteral("A-7"), QStringLiteral("R1|x|7")}) {
        const RoomNameAnswer read = RoomNameAnswer::read(answer, code);
        if (read.hasData != (answer.isObject() && !object.isEmpty()))
            std::abort();
        const QString key = code.contains('-') ? QStringLiteral("studentname") : QStringLiteral("classname");
        if (read.names != (read.hasData ? object.value(key).toString() : QString()))
            std::abort();
    }
    return 0;
}
