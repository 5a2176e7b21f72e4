/*
 * Turns one load report into JSON text, keeping the figures as JSON numbers and the two ids as
 * strings.
 */
#include "status/loadreport.h"

#include <QJsonDocument>
#include <QJsonObject>

QString LoadReport::toJson() const
{
    // QJsonObject sorts its keys, so reordering these entries changes nothing in the output.
    const QJsonObject object {
        {QStringLiteral("sysCpuOccupy"), sysCpuOccupy},
        {QStringLiteral("appCpuOccupy"), appCpuOccupy},
        {QStringLiteral("sysMemTotal"), sysMemTotal},
        {QStringLiteral("sysMemFree"), sysMemFree},
        {QStringLiteral("appMemOccupy"), appMemOccupy},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("roomId"), roomId},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
