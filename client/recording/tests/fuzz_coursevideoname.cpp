// Feeds arbitrary file names to the reader of a class video's room id. A
// room id read back is never empty, holds neither "@" nor "_", and writes
// back to the start of the name it came from.
#include "coursevideoname.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString roomId = CourseVideoName::roomIdOf(name);
    if (roomId.isEmpty())
        return 0;
    if (roomId.contains(QLatin1Char('@')) || roomId.contains(QLatin1Char('_')) || name.contains(QLatin1Char('/'))
        || !name.startsWith(CourseVideoName::prefixOf(roomId))
        || !name.endsWith(QLatin1String(".flv"), Qt::CaseInsensitive))
        std::abort();
    return 0;
}
