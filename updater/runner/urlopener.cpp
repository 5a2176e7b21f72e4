/*
 * Hands the address to the desktop and returns Qt's own answer.
 */
#include "urlopener.h"

#include <QDesktopServices>

namespace runner {

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace runner
