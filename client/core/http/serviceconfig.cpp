/*
 * Joins hosts from the settings with fixed paths into request addresses, and decides which URL
 * schemes may be used. The HTTP hosts pass through one helper that strips outer spaces and final
 * slashes, so the joins can rely on a bare host. The websocket builder works apart from it: its
 * settings group comes from the caller, and it judges the host by parsing the finished URL.
 */
#include "http/serviceconfig.h"

#include "session/settings.h"

#include <QDebug>

namespace ServiceConfig {

namespace {
const QString kGroup = QStringLiteral("Service");

// Hosts may be written with or without a final "/"; the paths bring their own.
QString hostSetting(const QString &key, const QString &defaultHost)
{
    // Trimming comes first because a trailing space would hide the slash from the loop: " host// "
    // becomes "host", and a value of slashes alone becomes empty.
    QString host = userSettingText(kGroup, key, defaultHost).trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}
} // namespace

QString serviceHost()
{
    return hostSetting(QStringLiteral("host"), QString());
}

QString imageHost()
{
    return hostSetting(QStringLiteral("imageHost"), QString());
}

QString uploadPageBase()
{
    const QString page = hostSetting(QStringLiteral("uploadPage"), QString());
    return page.isEmpty() ? page : page + QLatin1Char('/');
}

QString appId()
{
    return userSettingText(kGroup, QStringLiteral("appId"), QString());
}

QString appKey()
{
    return userSettingText(kGroup, QStringLiteral("appKey"), QString());
}

bool plainHttpAllowed()
{
    // Any number other than 1, such as 2, leaves plain http off.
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
        // Unlike the other paths this one has no final slash, so operation "/x" gives
        // "liveClient/x" and "x" gives "liveClientx".
        pathText = QStringLiteral("/durazud/service_course_operation/course/liveClient");
        break;
    case ServicePath::TeacherClient:
        pathText = QStringLiteral("/durazud/service_teacher_client/");
        break;
    case ServicePath::StudentClient:
        pathText = QStringLiteral("/durazud/service_student_client/");
        break;
    }
    // With no host set the result is a bare path without a scheme, which isAllowedScheme refuses.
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

QUrl webSocketUrl(const QString &group, const QString &defaultHost, const QString &path)
{
    const auto make = [&path](const QString &scheme, const QString &authority) {
        QUrl url;
        url.setScheme(scheme);
        // Strict parsing makes a malformed authority invalidate the URL instead of being repaired,
        // and the isValid() test below depends on that.
        url.setAuthority(authority, QUrl::StrictMode);
        url.setPath(path);
        return url;
    };
    const QString secure = QStringLiteral("wss");
    QString scheme = userSettingText(group, QStringLiteral("scheme"), secure).trimmed().toLower();
    if (scheme != QLatin1String("ws") && scheme != secure) {
        qDebug() << group << "scheme" << scheme << "is not ws or wss, using" << secure;
        scheme = secure;
    }
    const QString host = userSettingText(group, QStringLiteral("host"), defaultHost).trimmed();
    const QUrl url = make(scheme, host);
    // Only an authority belongs here: "user@", a path or a query would change
    // where the link goes or what it asks for.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || host.contains(QLatin1Char('/'))
        || host.contains(QLatin1Char('?')) || host.contains(QLatin1Char('#'))) {
        if (defaultHost.isEmpty()) {
            qDebug() << group << "host" << host << "is not a host name: there is no address";
            return QUrl();
        }
        qDebug() << group << "host" << host << "is not a host name, using" << defaultHost;
        // The default skips the checks above, so the caller must pass a plain authority; the
        // scheme from the settings still applies to it.
        return make(scheme, defaultHost);
    }
    return url;
}

} // namespace ServiceConfig
