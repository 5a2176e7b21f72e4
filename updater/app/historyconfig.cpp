/*
 * Keeps a handful of values between updater runs in the history group of an INI file, with a copy
 * in memory that the getters read. load() fixes the path and fills the copy; after that each
 * setter changes one field and writes the whole group through save(). load() therefore has to come
 * before the first setter, since the path is empty until then. Times are stored as whole seconds
 * since 1970 UTC and flags as 0 or 1.
 */
#include "historyconfig.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("history");
// The key is spelt so in every history file written so far.
const QString kDestVersion = QStringLiteral("DestVesion");
const QString kPreVersion = QStringLiteral("PreVersion");
const QString kLastNotifyTime = QStringLiteral("LastNotifyTime");
const QString kLastUpgradeTime = QStringLiteral("LastUpgradeTime");
const QString kNotified = QStringLiteral("Notified");
const QString kCancelled = QStringLiteral("Cancelled");
const QString kLastUpgradeStatus = QStringLiteral("LastUpgradeStatus");

QDateTime fromSeconds(uint seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toLocalTime();
}

QString secondsText(const QDateTime &time)
{
    // The cast to uint matches toUInt() in load(); it holds seconds up to 4294967295, early in
    // 2106. Milliseconds are dropped.
    return QString::number(uint(time.toSecsSinceEpoch()));
}

} // namespace

// A time not yet recorded is 1970 rather than an invalid QDateTime, the same value load() gets for
// a missing key, whose toUInt() is 0.
HistoryConfig::HistoryConfig()
    : m_lastNotifyTime(fromSeconds(0))
    , m_lastUpgradeTime(fromSeconds(0))
{ }

void HistoryConfig::load(const QString &path)
{
    m_path = path;
    qInfo().noquote() << QStringLiteral("parse history config, path:%1").arg(path);
    if (!QFile::exists(path)) {
        // Without a file the fields keep the values they had, and a later save() does not turn
        // m_exists on.
        m_exists = false;
        qInfo("history confit not exists");
        return;
    }
    m_exists = true;
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF8");
    settings.beginGroup(kGroup);
    m_destVersion = settings.value(kDestVersion).toString();
    m_preVersion = settings.value(kPreVersion).toString();
    m_lastNotifyTime = fromSeconds(settings.value(kLastNotifyTime).toUInt());
    m_lastUpgradeTime = fromSeconds(settings.value(kLastUpgradeTime).toUInt());
    m_notified = settings.value(kNotified).toBool();
    m_cancelled = settings.value(kCancelled).toBool();
    // Read as unsigned because save() writes it so: a status of -1 is stored as 4294967295, which
    // toInt() would refuse, and the cast turns it back into -1.
    m_lastUpgradeStatus = int(settings.value(kLastUpgradeStatus).toUInt());
    settings.endGroup();
    qInfo().noquote() << QStringLiteral("history confit: dest_version:%1, pre_version:%2, lastnotfy:%3, "
                                        "lastupgrade:%4, notifyed_to_user:%5, user_cancelled:%6, "
                                        "lastupgradestatus:%7")
                             .arg(m_destVersion, m_preVersion, secondsText(m_lastNotifyTime),
                                  secondsText(m_lastUpgradeTime), QString::number(int(m_notified)),
                                  QString::number(int(m_cancelled)), QString::number(m_lastUpgradeStatus));
}

void HistoryConfig::save()
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setIniCodec("UTF8");
    settings.beginGroup(kGroup);
    settings.setValue(kDestVersion, m_destVersion);
    settings.setValue(kPreVersion, m_preVersion);
    settings.setValue(kLastNotifyTime, secondsText(m_lastNotifyTime));
    settings.setValue(kLastUpgradeTime, secondsText(m_lastUpgradeTime));
    settings.setValue(kNotified, QString::number(int(m_notified)));
    settings.setValue(kCancelled, QString::number(int(m_cancelled)));
    settings.setValue(kLastUpgradeStatus, QString::number(uint(m_lastUpgradeStatus)));
    settings.endGroup();
    // Written now rather than when settings is destroyed, so that status() below can tell of a
    // failed write. A failure is only logged; the field in memory keeps its new value.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCritical().noquote() << QStringLiteral("history config not written, path:%1").arg(m_path);
}

void HistoryConfig::setDestVersion(const QString &version)
{
    m_destVersion = version;
    save();
}

void HistoryConfig::setPreVersion(const QString &version)
{
    m_preVersion = version;
    save();
}

void HistoryConfig::setLastNotifyTime(const QDateTime &time)
{
    m_lastNotifyTime = time;
    save();
}

void HistoryConfig::setLastUpgradeTime(const QDateTime &time)
{
    m_lastUpgradeTime = time;
    save();
}

void HistoryConfig::setNotified(bool notified)
{
    m_notified = notified;
    save();
}

void HistoryConfig::setCancelled(bool cancelled)
{
    m_cancelled = cancelled;
    save();
}

void HistoryConfig::setLastUpgradeStatus(int status)
{
    m_lastUpgradeStatus = status;
    save();
}
