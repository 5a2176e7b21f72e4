// Feeds any text to the reader of the lobby page's login text: it names an
// account only for JSON, with a role and gender in range, and the log file
// name made of the user id never holds a path separator.
#include "loginaccount.h"

#include <QJsonDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const LoginAccount account = LoginAccount::fromPageText(text);
    if (account.valid == QJsonDocument::fromJson(text.toUtf8()).isNull())
        std::abort();
    if (account.valid ? account.role != 1 && account.role != 2 : account.role != 0 || !account.userId.isEmpty())
        std::abort();
    if (account.gender < 0 || account.gender > 2)
        std::abort();
    const QString name = LoginAccount::logUserId(account.valid ? account.userId : text);
    if (name.size() != (account.valid ? account.userId : text).size())
        std::abort();
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('.') || c.unicode() < 0x20)
            std::abort();
    return 0;
}
