#pragma once

#include <QString>

// True when the folder exists; otherwise, when create is set, makes it with
// all missing parents and reports whether that worked.
bool ensureDir(const QString &path, bool create);

// A new random UUID in braced text form: "{" 8-4-4-4-12 lower-case hex "}".
QString createUuidString();

// The hardware address of the first interface that is up, running and not a
// loopback, without separators; empty when none qualifies.
QString getMacAddress();
