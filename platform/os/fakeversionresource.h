#pragma once

#include "versionresource.h"

#include <QStringList>

// Answers from the records a test puts in, by path; a path without a record
// has no version resource.
class FakeVersionResource : public VersionResource
{
public:
    QMap<QString, QMap<QString, QString>> records;
    QStringList asked; // paths, oldest first

    bool readStrings(const QString &path, QMap<QString, QString> *strings) override
    {
        asked.append(path);
        const auto found = records.constFind(path);
        if (found == records.constEnd())
            return false;
        *strings = *found;
        return true;
    }
};
