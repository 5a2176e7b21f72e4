#include "util/commonutils.h"

#include "system/tavrogetsysinfo.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {
// A null hardware address, as some virtual adapters report.
const char *const kExcludedMacAddresses[] = {"000000000000"};
} // namespace

QString createUuidString()
{
    return QUuid::createUuid().toString();
}

QString getMacAddress()
{
    return tavroGetSysInfo::instance()->macAddress();
}

bool isMacAllowed()
{
    const QString mac = getMacAddress();
    for (const char *excluded : kExcludedMacAddresses) {
        if (mac == QLatin1String(excluded))
            return false;
    }
    return true;
}

bool loadFontFamily(const QString &fontFilePath, QString *family)
{
    QFile file(fontFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0)
        return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return false;
    if (family)
        *family = families.first();
    return true;
}

QString pipeToDash(const QString &text)
{
    QString result = text;
    return result.replace(QLatin1Char('|'), QLatin1Char('-'));
}

void openUrlExternally(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}
