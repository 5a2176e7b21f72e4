#include "status/tavrowebsocketserver.h"

#include "session/settings.h"

#include <QDebug>

namespace {

QUrl chatUrl(const QString &scheme, const QString &authority)
{
    QUrl url;
    url.setScheme(scheme);
    url.setAuthority(authority, QUrl::StrictMode);
    url.setPath(QStringLiteral("/chat"));
    return url;
}

} // namespace

QUrl TavroWebSocketServer::url() const
{
    const QString secure = QStringLiteral("wss");
    QString scheme = userSettingText(QStringLiteral("WebSocket"), QStringLiteral("scheme"), secure).trimmed().toLower();
    if (scheme != QLatin1String("ws") && scheme != secure) {
        qDebug() << "WebSocket scheme" << scheme << "is not ws or wss, using" << secure;
        scheme = secure;
    }
    const QString host = userSettingText(QStringLiteral("WebSocket"), QStringLiteral("host"), kDefaultHost).trimmed();
    const QUrl url = chatUrl(scheme, host);
    // Only an authority belongs here: "user@", a path or a query would change
    // where the channel goes or what it asks for.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || host.contains(QLatin1Char('/'))
        || host.contains(QLatin1Char('?')) || host.contains(QLatin1Char('#'))) {
        qDebug() << "WebSocket host" << host << "is not a host name, using" << kDefaultHost;
        return chatUrl(scheme, QString::fromLatin1(kDefaultHost));
    }
    return url;
}
