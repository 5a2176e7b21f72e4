/*
 * Reads and writes single INI values by group and key, with text and integer readers that look in
 * the user's settings file and fall back to a default.
 */
#include "session/settings.h"

#include "session/apppaths.h"

#include <QSettings>

QVariant readSetting(const QString &iniPath, const QString &group, const QString &key)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.beginGroup(group);
    const QVariant value = settings.value(key);
    settings.endGroup();
    return value;
}

void writeSetting(const QString &iniPath, const QString &group, const QString &key, const QVariant &value)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
}

QString userSettingText(const QString &group, const QString &key, const QString &defaultValue)
{
    const QVariant value = readSetting(userSettingsFile(), group, key);
    // A key stored with blank text is still valid, so it returns blank text and not the default.
    return value.isValid() ? value.toString() : defaultValue;
}

int userSettingInt(const QString &group, const QString &key, int defaultValue)
{
    bool ok = false;
    const int value = readSetting(userSettingsFile(), group, key).toInt(&ok);
    // Text that is no integer falls back just as an absent key does: "12" gives 12, "12a" gives
    // the default.
    return ok ? value : defaultValue;
}
