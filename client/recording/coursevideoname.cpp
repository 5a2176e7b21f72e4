#include "coursevideoname.h"

namespace CourseVideoName {

QString roomIdOf(const QString &fileName)
{
    const int at = fileName.indexOf(QLatin1Char('@'));
    // The listing filter matches without regard to case, and so does this. A
    // "|" is always written as "_": a room part with one was written otherwise.
    if (at <= 0 || !fileName.endsWith(QLatin1String(".flv"), Qt::CaseInsensitive)
        || fileName.leftRef(at).contains(QLatin1Char('|')) || fileName.contains(QLatin1Char('/'))
        || fileName.contains(QLatin1Char('\\')))
        return QString();
    return fileName.left(at).replace(QLatin1Char('_'), QLatin1Char('|'));
}

QString prefixOf(const QString &roomId)
{
    return QString(roomId).replace(QLatin1Char('|'), QLatin1Char('_')) + QLatin1Char('@');
}

} // namespace CourseVideoName
