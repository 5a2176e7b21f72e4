#pragma once

#include <QByteArray>
#include <QString>

// Ids from requests become names of files under the data folder, so only a
// plain name passes: not empty, at most 128 characters, no separator, no
// control character, no "..", and not "." itself.
bool isPlainName(const QString &name);

// Writes every byte to the descriptor; false with errno set to why it
// stopped (a full disk says so, rather than ending short without a reason).
bool writeAll(int fd, const QByteArray &bytes);

// The system's text for errno.
QString systemError();

// Writes the whole file or nothing (temporary file, synced, then renamed),
// making its folder first; false with a reason when any step fails.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error);
