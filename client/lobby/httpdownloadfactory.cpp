/*
 * Each call makes a new downloader, owned by the given parent.
 */
#include "httpdownloadfactory.h"

#include "httpdownloader.h"

SingleFileDownload *HttpDownloadFactory::createDownload(QObject *parent)
{
    return new HttpDownloader(parent);
}
