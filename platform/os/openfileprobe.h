#pragma once

#include <QString>

#include <memory>

// Whether some other program still writes a file. A file whose writer keeps
// it open until it is complete is not ready to be read whole before then.
class OpenFileProbe
{
public:
    virtual ~OpenFileProbe() = default;

    // True when another process holds the file open for writing (write-only
    // or read and write), under this name or any other link to the same file.
    // False for a file nobody writes, for a missing file, and for writers the
    // system does not show to this user. Safe to call from any thread.
    virtual bool isOpenForWritingElsewhere(const QString &path) const = 0;
};

// The platform's probe.
std::unique_ptr<OpenFileProbe> createOpenFileProbe();
