#include "documentpaths.h"

#include "http/serviceconfig.h"
#include "session/apppaths.h"

#include <QUrl>

namespace DocumentPaths {

bool isSafeFileId(const QString &fileId)
{
    if (fileId.isEmpty() || fileId.size() > kMaxFileIdLength || fileId == QLatin1String(".")
        || fileId == QLatin1String(".."))
        return false;
    for (const QChar c : fileId) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-' || u == '.';
        if (!allowed)
            return false;
    }
    return true;
}

QString pageFolder(const QString &fileId)
{
    return QStringLiteral("%1/document/%2/images/").arg(appDataDir(), fileId);
}

QString pageFileName(int page)
{
    return QStringLiteral("%1.jpg").arg(page + 1);
}

QString ownerPart(const QString &teacherId)
{
    return teacherId.section(QLatin1Char('@'), 0, 0);
}

namespace {
// A text as one path segment: nothing in it separates segments or starts a
// query, and "." or ".." cannot walk the path.
QString pathSegment(const QString &text)
{
    QByteArray encoded = QUrl::toPercentEncoding(text);
    if (encoded == "." || encoded == "..")
        encoded.replace('.', "%2E");
    return QString::fromLatin1(encoded);
}
} // namespace

QString pageUrl(const QString &imageBase, const QString &teacherId, const QString &fileId, const QString &fileName)
{
    const QString path
        = QStringLiteral("docImages/%1/%2/%3").arg(pathSegment(ownerPart(teacherId)), pathSegment(fileId), fileName);
    if (imageBase.isEmpty())
        return ServiceConfig::imageUrl(path);
    return imageBase + QLatin1Char('/') + path;
}

} // namespace DocumentPaths
