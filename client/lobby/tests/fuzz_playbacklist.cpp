// The playback-list reply, read from any bytes: never a crash; every reply
// gets exactly one outcome, a listed one has one entry per object element,
// and only a listed one is silent towards the user.
#include "playbacklist.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QJsonDocument reply
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const PlaybackList list = PlaybackList::read(true, reply);
    if ((list.status == PlaybackList::Listed) != list.popupText().isEmpty())
        std::abort();
    if ((list.status == PlaybackList::Listed) != list.logText(0, QString(), reply).isEmpty()
        && list.status != PlaybackList::Empty)
        std::abort();
    int objects = 0;
    if (list.status == PlaybackList::Listed) {
        const QJsonArray records = reply.object().value(QStringLiteral("record_list")).toArray();
        for (const QJsonValue &value : records)
            objects += value.isObject() ? 1 : 0;
    }
    if (list.entries.size() != objects)
        std::abort();
    if (PlaybackList::read(false, reply).status != PlaybackList::RequestFailed)
        std::abort();
    return 0;
}
