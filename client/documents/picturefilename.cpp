#include "picturefilename.h"

#include <QUrl>

namespace PictureFileName {

QString fromUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return QString();
    // The segment is cut from the encoded path, then decoded, so an encoded
    // "/" stays inside it and is seen below.
    const QString encoded = parsed.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(encoded.toLatin1());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.toUtf8().size() > kMaxNameBytes)
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return QString();
    }
    return name;
}

QString pathIn(const QString &folder, const QString &url)
{
    const QString name = fromUrl(url);
    if (name.isEmpty())
        return QString();
    // Joined by hand: QDir::filePath takes a name that begins with ":" for
    // a resource path and drops the folder.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace PictureFileName
