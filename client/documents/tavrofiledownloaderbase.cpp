/*
 * Keeps one download's settings in const members, so a downloader serves a single url and target
 * for life.
 */
#include "tavrofiledownloaderbase.h"

TavroFileDownloaderBase::TavroFileDownloaderBase(const QString &url, const QString &localPath, const QString &id,
                                                 int total, int timeout, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_localPath(localPath)
    , m_total(total)
    , m_timeout(timeout)
    , m_id(id)
{ }
