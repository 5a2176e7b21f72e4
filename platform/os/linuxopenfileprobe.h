#pragma once

#include "openfileprobe.h"

// Looks through the open files of every process in /proc: a descriptor that
// leads to the same device and inode and whose flags in fdinfo allow writing.
// Processes of other users show their descriptors only to root.
class LinuxOpenFileProbe : public OpenFileProbe
{
public:
    bool isOpenForWritingElsewhere(const QString &path) const override;
};
