#pragma once

#include "downloader/downloader.h"

namespace downloader {

// Fetches the update-information document.
class UpdateInfoDownloader : public Downloader
{
    Q_OBJECT
public:
    UpdateInfoDownloader();

    bool initialize(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path) override;
    bool run() override;
    bool cancel() override;
    int error() const override { return m_error; }

protected:
    void finish(bool success) override;
};

} // namespace downloader
