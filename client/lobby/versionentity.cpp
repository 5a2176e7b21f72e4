#include "versionentity.h"

#include "http/tavrohttp.h"

#include <QJsonDocument>
#include <QJsonObject>

bool VersionEntity::read(const QJsonDocument &answer, VersionEntity *entity, QString *error)
{
    const QJsonObject object = answer.object();
    if (!object.contains(QLatin1String("version"))) {
        *error = QStringLiteral("Bad response: no data filed: version");
        return false;
    }
    const auto text = [&object](const char *key) {
        return object.value(QLatin1String(key)).toString();
    };
    VersionEntity read;
    read.version = text("version");
    read.release_date = text("release_date");
    read.force_update = object.value(QLatin1String("force_update")).toBool(false);
    const QString notes = text("update_notes");
    if (!notes.isEmpty())
        read.update_notes = notes.split(QLatin1Char('|'));
    read.file_name = text("file_name");
    read.file_size = jsonIntOr(object.value(QLatin1String("file_size")), -1);
    read.md5 = text("md5");
    read.uri = text("uri");
    const QJsonObject config = object.value(QLatin1String("update_config")).toObject();
    read.update_config.uri = config.value(QLatin1String("uri")).toString();
    read.update_config.version = config.value(QLatin1String("version")).toString();
    *entity = read;
    return true;
}
