#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// Ids from requests become names of files under the data folder, so only a
// plain name passes: not empty, at most 128 characters, no separator, no
// control character, no "..", and not "." itself.
bool isPlainName(const QString &name);

// Writes every byte to the descriptor; false with errno set to why it
// stopped (a full disk says so, rather than ending short without a reason).
bool writeAll(int fd, const QByteArray &bytes);

// Writes the bytes a piece at a time, each sent to the disk before the next:
// a sync that finds megabytes still to write holds up every other file's
// sync behind it, the journals' among them. False with errno set.
bool writeInPieces(int fd, const QByteArray &bytes);
constexpr qint64 kWritePieceBytes = 1024 * 1024;

// The system's text for errno.
QString systemError();

// A file's whole content; an absent file reads as empty. False with the reason
// when it cannot be read.
bool readWholeFile(const QString &path, QByteArray *bytes, QString *error);

// Makes the folder's entries durable: a file created, renamed or removed in
// it. False with the reason.
bool syncFolder(const QString &path, QString *error);

// Makes a file's data durable; false with errno set.
using FileSync = std::function<bool(int fd)>;
bool syncFileData(int fd);

// Writes the file anew with the bytes (in pieces), synced to the disk by
// sync: every write, the sync and the close are checked. False with the
// reason (the system's: a full disk, a file-size limit), and no file left.
// Mode: its permissions.
bool writeSyncedFile(const QString &path, const QByteArray &bytes, QString *error, const FileSync &sync = syncFileData,
                     mode_t mode = 0600);

// Replaces the file with the bytes, whole or not at all: they go to a
// temporary file beside it (written and synced as writeSyncedFile does),
// which is renamed over it, and the folder is synced; its folder is made
// first. Every file the services keep is written this way, so that a disk
// that fills never leaves one cut short or empty. False with the reason, the
// file as it was (unless only the last sync of the folder failed) and no
// temporary file left.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error, mode_t mode = 0600);
