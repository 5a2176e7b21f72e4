/*
 * Keeps the process's one download factory in a function-local static; installing another destroys
 * the previous one, so pointers handed out by installed() end with it.
 */
#include "downloadfactory.h"

#include "log/tavrolog.h"

namespace {
std::unique_ptr<DownloadFactory> &processFactory()
{
    static std::unique_ptr<DownloadFactory> factory;
    return factory;
}
} // namespace

void DownloadFactory::install(std::unique_ptr<DownloadFactory> factory)
{
    processFactory() = std::move(factory);
}

DownloadFactory *DownloadFactory::installed()
{
    DownloadFactory *factory = processFactory().get();
    if (!factory)
        TLOG_ERROR(QStringLiteral("no download factory installed"));
    return factory;
}
