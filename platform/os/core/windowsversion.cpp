/*
 * Maps a version record to a small index, on which the name and notification queries then work.
 * Versions 5.1 and 5.2 take 0 to 2 and the later ones 3 to 12, so a single comparison can separate
 * them.
 */
#include "windowsversion.h"

int windowsVersionIndex(const WindowsVersionRecord *record)
{
    if (!record)
        return kWindowsVersionUnreadable;
    const bool workstation = record->productType == 1;
    switch (record->major) {
    case 5:
        if (record->minor == 1)
            return 0;
        if (record->minor == 2)
            return record->serverR2 ? 2 : 1;
        // An unlisted minor version, such as 5.0, falls through to kWindowsVersionUnknown.
        break;
    case 6:
        switch (record->minor) {
        case 0:
            return workstation ? 3 : 4;
        case 1:
            return workstation ? 6 : 5;
        case 2:
            return workstation ? 8 : 7;
        case 3:
            return workstation ? 10 : 9;
        }
        break;
    case 10:
        if (record->minor == 0)
            return workstation ? 12 : 11;
        break;
    }
    return kWindowsVersionUnknown;
}

std::string windowsVersionName(int index)
{
    switch (index) {
    case 0:
        return "Windows XP";
    case 1:
        return "Windows Server 2003";
    case 2:
        return "Windows Server 2003 R2";
    }
    return std::string();
}

bool windowsVersionHasEndpointNotifications(int index)
{
    // The unknown and unreadable codes are far above 3, so they pass too.
    return index >= 3;
}

int systemWindowsVersionIndex()
{
    return windowsVersionIndex(nullptr);
}
