#include "http/serviceconfig.h"

#include "session/settings.h"

namespace ServiceConfig {

namespace {
const QString kGroup = QStringLiteral("Service");

// Hosts may be written with or without a final "/"; the paths bring their own.
QString hostSetting(const QString &key, const QString &defaultHost)
{
    QString host = userSettingText(kGroup, key, defaultHost).trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}
} // namespace

QString serviceHost()
{
    return hostSetting(QStringLiteral("host"), QStringLiteral("https://service.orbi.example"));
}

QString imageHost()
{
    return hostSetting(QStringLiteral("imageHost"), QStringLiteral("https://image.orbi.example"));
}

QString uploadPageBase()
{
    return hostSetting(QStringLiteral("uploadPage"), QStringLiteral("https://student.orbi.example")) + QLatin1Char('/');
}

QString appId()
{
    return userSettingText(kGroup, QStringLiteral("appId"), QStringLiteral("100100"));
}

QString appKey()
{
    return userSettingText(kGroup, QStringLiteral("appKey"), QStringLiteral("6f1c2b9e4d7a40538e2f1a9c0b7d3e55"));
}

bool plainHttpAllowed()
{
    return userSettingInt(kGroup, QStringLiteral("allowPlainHttp"), 0) == 1;
}

QString serviceUrl(ServicePath path, const QString &operation)
{
    QString pathText;
    switch (path) {
    case ServicePath::AdminPlatform:
        pathText = QStringLiteral("/durazud/service_admin_platform/");
        break;
    case ServicePath::CourseOperation:
        pathText = QStringLiteral("/durazud/service_course_operation/course/liveClient");
        break;
    case ServicePath::TeacherClient:
        pathText = QStringLiteral("/durazud/service_teacher_client/");
        break;
    case ServicePath::StudentClient:
        pathText = QStringLiteral("/durazud/service_student_client/");
        break;
    }
    return serviceHost() + pathText + operation;
}

QString imageUrl(const QString &operation)
{
    return imageHost() + QLatin1Char('/') + operation;
}

bool isAllowedScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && plainHttpAllowed());
}

} // namespace ServiceConfig
