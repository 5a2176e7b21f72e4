#pragma once

#include "downloadfactory.h"

// The document downloaders' transfers, made as HttpDownloader.
class HttpDownloadFactory : public DownloadFactory
{
public:
    SingleFileDownload *createDownload(QObject *parent) override;
};
