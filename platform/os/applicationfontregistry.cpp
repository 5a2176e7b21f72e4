#include "applicationfontregistry.h"

#include <QFontDatabase>
#include <QGuiApplication>

bool ApplicationFontRegistry::addFontFile(const QString &path)
{
    if (!qGuiApp || m_fontIds.contains(path))
        return false;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        return false;
    m_fontIds.insert(path, id);
    return true;
}

bool ApplicationFontRegistry::removeFontFile(const QString &path)
{
    const auto found = m_fontIds.constFind(path);
    if (found == m_fontIds.constEnd())
        return false;
    const int id = found.value();
    m_fontIds.remove(path);
    // Once the application object is gone, its font table went with it, and
    // the database can no longer be touched safely.
    if (!qGuiApp)
        return true;
    return QFontDatabase::removeApplicationFont(id);
}

std::unique_ptr<FontRegistry> createFontRegistry()
{
    return std::make_unique<ApplicationFontRegistry>();
}
