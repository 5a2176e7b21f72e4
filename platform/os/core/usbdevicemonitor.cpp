/*
 * Turns a device action into a code by exact, case-sensitive match.
 */
#include "usbdevicemonitor.h"

std::optional<int> usbHotPlugCode(const std::string &action)
{
    if (action == "add")
        return HotPlugAdded;
    if (action == "remove")
        return HotPlugRemoved;
    return std::nullopt;
}
