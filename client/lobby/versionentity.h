#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

class QJsonDocument;

// The admin service's answer about the latest client release.
struct VersionEntity
{
    QString version;
    QString release_date;
    bool force_update = false; // the user may not decline it
    QStringList update_notes; // one entry per line of the release notes
    QString file_name; // the installer's file name
    int file_size = 0;
    QString md5;
    QString uri; // where the installer is downloaded from
    struct
    {
        QString uri; // set: the updater program takes over, with this document
        QString version;
    } update_config;

    // Reads an answer. False, with the failure text, when it names no
    // version; the entity is then left as it was. Members of another type
    // than expected read as absent: texts empty, force_update false,
    // file_size -1; notes split at every "|", empty lines kept.
    static bool read(const QJsonDocument &answer, VersionEntity *entity, QString *error);
};

Q_DECLARE_METATYPE(VersionEntity)
