/*
 * Supplies the relay addresses, the app id and two command limits from the user's settings. The
 * addresses share a settings group and a default host and differ in their path; a malformed app id
 * is replaced as a whole, while the limits are clamped.
 */
#include "signallingsettings.h"

#include "http/serviceconfig.h"
#include "log/tavrolog.h"
#include "session/settings.h"

#include <QRegularExpression>

namespace SignallingSettings {

namespace {
const QString kRtc = QStringLiteral("Rtc");
const QString kCommand = QStringLiteral("Command");
} // namespace

const QString kDefaultHost = QStringLiteral("signalling.orbi.example");

QUrl relayUrl()
{
    return ServiceConfig::webSocketUrl(kRtc, kDefaultHost, QStringLiteral("/signalling"));
}

QUrl mediaRelayUrl()
{
    return ServiceConfig::webSocketUrl(kRtc, kDefaultHost, QStringLiteral("/media"));
}

QByteArray appId()
{
    static const QByteArray kDefault = QByteArrayLiteral("5d0c8e3b7a9f41c2b6e1d4a8f0c3b297");
    static const QRegularExpression kForm(QStringLiteral("^[0-9a-f]{32}$"));
    const QString value = userSettingText(kRtc, QStringLiteral("appId"), QString::fromLatin1(kDefault)).trimmed();
    // Surrounding blanks are already trimmed, but uppercase digits fail the match.
    if (!kForm.match(value).hasMatch()) {
        TLOG_WARN(QStringLiteral("Rtc appId is not 32 lowercase hexadecimal digits, using the built-in one"));
        return kDefault;
    }
    return value.toLatin1();
}

int pendingLimit()
{
    // A setting of 0 gives 1, and 2000000 gives 1000000.
    return qBound(1, userSettingInt(kCommand, QStringLiteral("pendingLimit"), 20000), 1000000);
}

int reassemblyExpiryMs()
{
    // One second to one hour: 500 becomes 1000.
    return qBound(1000, userSettingInt(kCommand, QStringLiteral("chunkExpiryMs"), 60000), 3600 * 1000);
}

} // namespace SignallingSettings
