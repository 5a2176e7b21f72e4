// Plain files: what the data folder holds under "files/", the shared picture
// and the state view.
#include "backendservice.h"

#include "pageimages.h"
#include "servicestate.h"
#include "storednames.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

// 256 MiB, or 268,435,456 bytes. A file of exactly this size is still served. The limit bounds
// memory, since the handler reads the whole file into the reply at once.
constexpr qint64 kMaxServedFile = 256LL * 1024 * 1024;

// Only the part after the last dot counts, in either case: "Dist.ZIP" gives application/zip, while
// "a.tar.gz" ends as "gz" and falls through to the plain byte stream.
QByteArray contentType(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("zip"))
        return "application/zip";
    if (suffix == QLatin1String("json"))
        return "application/json";
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg"))
        return "image/jpeg";
    return "application/octet-stream";
}

} // namespace

void BackendService::addFileRoutes()
{
    addPrefixRoute(
        QStringLiteral("/files/"), "GET",
        [this](const ServiceCall &call) {
            const QString relative = call.request().path().mid(int(qstrlen("/files/")));
            const QStringList segments = relative.split(QLatin1Char('/'));
            // Each segment is checked before the path is joined to the data folder. split keeps
            // empty parts, so "a//b" puts an empty segment to the check as well.
            for (const QString &segment : segments) {
                if (!isPlainName(segment))
                    return HttpReply::text(404, "not a served file");
            }
            const QFileInfo info(m_state->dataPath(QStringLiteral("files/") + relative));
            // isFile follows a link to its target, so a link to a regular file would pass it;
            // isSymLink turns that away.
            if (!info.isFile() || info.isSymLink())
                return HttpReply::text(404, "no such file");
            if (info.size() > kMaxServedFile)
                return HttpReply::text(503, "the file is too large to serve");
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                return HttpReply::text(500, "the file cannot be read");
            return HttpReply::withBody(contentType(info.fileName()), file.readAll());
        },
        false);

    // The path is fixed at registration, so the fixture must be loaded by then; the picture's size
    // is looked up again on each request.
    addRoute(
        QStringLiteral("/pictures/") + m_state->fixture().picture.name, "GET",
        [this](const ServiceCall &call) {
            const FixturePicture &picture = m_state->fixture().picture;
            return serveImage(call, PageImages::picture(picture.width, picture.height), "PNG");
        },
        false);

    addRoute(
        QStringLiteral("/state"), "GET",
        [this](const ServiceCall &) {
            return HttpReply::json(QJsonDocument(m_stateView()).toJson(QJsonDocument::Indented));
        },
        false);
}
