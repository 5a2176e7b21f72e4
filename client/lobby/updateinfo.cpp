#include "updateinfo.h"

#include "jsonreader.h"

UpdateInfo UpdateInfo::fromMessage(const QString &text)
{
    JsonReader reader(text);
    UpdateInfo info;
    info.needUpdate = reader.getVariant(QStringLiteral("needUpdate")).toBool();
    info.isForceUpdate = reader.getVariant(QStringLiteral("isForceUpdate")).toBool();
    info.isManual = reader.getVariant(QStringLiteral("isManual")).toBool();
    info.targetVersion = reader.getString(QStringLiteral("targetVersion"));
    info.updateInfoContent
        = QString::fromUtf8(QByteArray::fromBase64(reader.getString(QStringLiteral("updateInfoContent")).toUtf8()));
    return info;
}
