#pragma once

#include <QString>
#include <QStringList>

// Parts of a log line taken from data of any size (a board's shape ids, a
// peer's payload, a service's answer): a line stays a few hundred characters
// however large the data, since the logs travel with every upload.

// The text as it is when short; else its first maxChars characters and its
// length.
QString logExcerpt(const QString &text, int maxChars = 200);

// The items joined by commas when there are at most `shown`; else the first
// `shown` of them and the count of all.
QString logList(const QStringList &items, int shown = 5);
