#pragma once

#include <QMetaType>
#include <QString>

// The result of one update check, as the updater reports it to the client.
struct UpdateInfo
{
    bool needUpdate = false;
    bool isForceUpdate = false; // the update may not be declined
    bool isManual = false; // the check ran because the user asked
    QString targetVersion;
    QString updateInfoContent; // the release notes as plain text

    // Reads the updater's result message: {"needUpdate", "isForceUpdate",
    // "isManual", "targetVersion", "updateInfoContent" (Base64 of UTF-8)}.
    // Never fails: text that is not a JSON object gives the default record, a
    // missing key its field's default, and the notes' Base64 is read leniently
    // (characters outside the alphabet are skipped).
    static UpdateInfo fromMessage(const QString &text);
};

Q_DECLARE_METATYPE(UpdateInfo)
