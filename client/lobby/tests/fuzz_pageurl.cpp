// Feeds any text to the check of the addresses that pages ask the system to
// open: what passes is always an absolute http or https address with a host.
#include "pageurl.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QUrl url = PageUrl::webAddress(text);
    if (url.isEmpty())
        return 0;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        std::abort();
    return 0;
}
