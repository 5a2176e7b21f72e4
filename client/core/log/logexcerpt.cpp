/*
 * Shortens texts and lists for the log, naming the full size after a cut.
 */
#include "log/logexcerpt.h"

QString logExcerpt(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return QStringLiteral("%1... (%2 characters)").arg(text.left(maxChars)).arg(text.size());
}

QString logList(const QStringList &items, int shown)
{
    if (items.size() <= shown)
        return logExcerpt(items.join(QLatin1Char(',')));
    // Seven items, a to g, give "a,b,c,d,e,... (7 in all)".
    return QStringLiteral("%1,... (%2 in all)")
        .arg(logExcerpt(items.mid(0, shown).join(QLatin1Char(','))))
        .arg(items.size());
}
