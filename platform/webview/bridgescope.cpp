#include "bridgescope.h"

#include <QDir>

void BridgeScope::addFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    m_folders.append(path);
}

void BridgeScope::addOrigin(const QUrl &origin)
{
    if (origin.scheme().isEmpty() || origin.host().isEmpty())
        return;
    m_origins.append(origin);
}

bool BridgeScope::allows(const QUrl &page) const
{
    if (!page.isValid())
        return false;
    if (page.isLocalFile()) {
        // A page is judged by where it really is, not by how its path is spelt.
        const QString path = QDir::cleanPath(page.toLocalFile());
        for (const QString &folder : m_folders) {
            if (path.startsWith(folder))
                return true;
        }
        return false;
    }
    const QString scheme = page.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    for (const QUrl &origin : m_origins) {
        if (origin.scheme().compare(scheme, Qt::CaseInsensitive) == 0
            && origin.host().compare(page.host(), Qt::CaseInsensitive) == 0
            && origin.port(scheme == QLatin1String("https") ? 443 : 80)
                == page.port(scheme == QLatin1String("https") ? 443 : 80))
            return true;
    }
    return false;
}
