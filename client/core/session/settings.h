#pragma once

#include <QString>
#include <QVariant>

// INI settings read and written per call: no settings object outlives a call,
// so any code may read or write at any time without coordination.
// An absent key reads as an invalid QVariant.
QVariant readSetting(const QString &iniPath, const QString &group, const QString &key);
void writeSetting(const QString &iniPath, const QString &group, const QString &key, const QVariant &value);

// Reads a key of the user's settings, falling back to a default when absent;
// the form used for deployment values (service addresses and the like).
QString userSettingText(const QString &group, const QString &key, const QString &defaultValue);
int userSettingInt(const QString &group, const QString &key, int defaultValue);
