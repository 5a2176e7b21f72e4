/*
 * Reads version texts out of program files, orders versions, and answers window and screen
 * queries. Nothing here holds state: the platform object passed in supplies the facts, and these
 * functions check, convert or compare them. Both version readers start from the string map that
 * VersionResource fills. The window calls turn a decimal handle text into a number before passing
 * it on, and the aspect checks share one comparison.
 */
#include "processutils.h"

#include "sysprobe.h"
#include "versionresource.h"
#include "windowcontrol.h"

#include <QDebug>
#include <QVersionNumber>

#include <cmath>

namespace {

// The longest key the version record can be asked for.
constexpr int kMaxKeyLength = 102;

// Text that is not a decimal number converts to handle 0, which is passed on like any other value.
quintptr handleFromText(const QString &handleText)
{
    return quintptr(handleText.toLong(nullptr, 10));
}

bool hasAspect(WindowControl &windows, double ratio)
{
    const QSize size = windows.screenSize();
    if (size.height() <= 0)
        return false;
    // The tolerance covers rounding and little more: 1920 x 1080 passes as 16:9, while 1366 x 768
    // gives about 1.77865 and does not.
    return std::abs(double(size.width()) / double(size.height()) - ratio) <= 1e-6;
}

} // namespace

bool getVersionInfoString(VersionResource &resource, const QString &key, const QString &path, QString *value)
{
    if (key.isEmpty() || path.isEmpty() || key.size() > kMaxKeyLength)
        return false;
    QMap<QString, QString> strings;
    if (!resource.readStrings(path, &strings))
        return false;
    const auto found = strings.constFind(key);
    if (found != strings.constEnd())
        *value = *found;
    return true;
}

QString getProductVersion(VersionResource &resource, const QString &path)
{
    QString version;
    // The result can be ignored because version stays empty on every failure path.
    getVersionInfoString(resource, QStringLiteral("ProductVersion"), path, &version);
    return version;
}

QString getFileVersion(VersionResource &resource, const QString &path)
{
    QMap<QString, QString> strings;
    if (!resource.readStrings(path, &strings)) {
        qCritical().noquote() << QStringLiteral("getfileversion failed, filepath:%1").arg(path);
        return QString();
    }
    // Four numbers of 16 bits each, as a file version is.
    const QStringList parts = strings.value(QStringLiteral("FileVersion")).split(QLatin1Char('.'));
    QStringList numbers;
    for (const QString &part : parts) {
        bool isNumber = false;
        const uint number = part.toUInt(&isNumber, 10);
        if (!isNumber || number > 0xffff)
            break;
        numbers.append(QString::number(number));
    }
    if (parts.size() != 4 || numbers.size() != 4) {
        qCritical().noquote() << QStringLiteral("verqueryvalue failed, filepath:%1").arg(path);
        return QString();
    }
    return numbers.join(QLatin1Char('.'));
}

QString getSystemVersion(SysProbe &probe)
{
    const std::optional<OsVersion> version = probe.kernelVersion();
    const OsVersion known = version.value_or(OsVersion {});
    return QStringLiteral("%1.%2.%3").arg(known.major).arg(known.minor).arg(known.build);
}

// Segments compare as numbers, so 1.10 is higher than 1.9.
int compareVersion(const QString &a, const QString &b)
{
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b));
}

bool windowRectFromHandle(WindowControl &windows, const QString &handleText, QRect *rect)
{
    return windows.windowRect(handleFromText(handleText), rect);
}

bool sendCopyData(WindowControl &windows, const QString &handleText, int dataId, const QString &text)
{
    return windows.sendCopyData(handleFromText(handleText), dataId, text.toUtf8());
}

namespace utility {

int screenWidth(WindowControl &windows)
{
    return windows.screenSize().width();
}

int screenHeight(WindowControl &windows)
{
    return windows.screenSize().height();
}

bool isScreen16x9(WindowControl &windows)
{
    return hasAspect(windows, 1.7777777777777777);
}

bool isScreen4x3(WindowControl &windows)
{
    return hasAspect(windows, 1.3333333333333333);
}

} // namespace utility
