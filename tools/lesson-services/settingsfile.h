#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// An INI settings file as a client reads it with QSettings.
class SettingsFile
{
public:
    using Values = QList<QPair<QString, QString>>; // "GROUP/KEY", value

    // Replaces the file with the settings of base (an INI text, empty for
    // none) and the values set over them, through saveWholeFile, so it is
    // the owner's alone and never left cut short. False with a reason, the
    // file as it was.
    static bool save(const QString &path, const QByteArray &base, const Values &values, QString *error);
};
