#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The pages that may reach the bridge: files inside the given folders, and
// pages of the given origins (scheme, host and port). Every other page, and
// a file path that climbs out of a folder with "..", gets no bridge.
class BridgeScope
{
public:
    void addFolder(const QString &folder);
    // A URL without scheme or host is ignored.
    void addOrigin(const QUrl &origin);
    bool allows(const QUrl &page) const;

private:
    QStringList m_folders; // clean absolute paths ending in "/"
    QList<QUrl> m_origins;
};
