#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// One entry of the teacher's document library: a file, or a folder
// (fileType 2).
struct TavroDocListInfo
{
    static constexpr int kFolder = 2;

    QString id;
    QString userId;
    QString fileName;
    int fileSize = 0;
    QDateTime createTime; // invalid when missing or not "yyyy-MM-dd hh:mm:ss"
    int fileType = 1;

    bool isFolder() const { return fileType == kFolder; }

    // An item of the service's list; missing or mistyped keys keep the defaults.
    static TavroDocListInfo fromJson(const QJsonObject &item);
    // Appends every element of the list, read as an item, to docs.
    static void appendAll(const QJsonArray &list, QList<TavroDocListInfo> *docs);
};
Q_DECLARE_METATYPE(TavroDocListInfo)
