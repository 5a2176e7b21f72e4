#pragma once

#include <memory>

class QObject;
class SingleFileDownload;

// Makes the transfer of one download attempt. The program installs the
// process's factory at start; the classes that download are handed one.
class DownloadFactory
{
public:
    virtual ~DownloadFactory() = default;

    virtual SingleFileDownload *createDownload(QObject *parent) = 0;

    static void install(std::unique_ptr<DownloadFactory> factory);
    // Null, with an error logged, when none was installed.
    static DownloadFactory *installed();
};
