#pragma once

#include <QUrl>

namespace runner {

// Opens a web page in the user's browser.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

// Through the desktop's handler of the address's scheme.
class DesktopUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace runner
