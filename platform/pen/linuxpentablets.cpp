/*
 * Fixed answers that look like a tablet library with nothing plugged in: opening fails, counts and
 * sizes are zero, and the remaining requests are ignored.
 */
#include "linuxpentablets.h"

void LinuxRobotDeviceManager::registerEventHandler(int, IRobotEventHandler *) { }

int LinuxRobotDeviceManager::connectOpen()
{
    // Any value but 0 tells the caller that the device is not open.
    return -1;
}

bool LinuxRobotDeviceManager::connectionStatus()
{
    return false;
}

void LinuxRobotDeviceManager::setting(int) { }

int LinuxRobotDeviceManager::deviceCount()
{
    return 0;
}

void LinuxRobotDeviceManager::deviceInfo(int, RobotDeviceInfo &info)
{
    // Overwrites the whole array, so the identifier at kRobotDeviceIdOffset reads as 0.
    info.fill(0);
}

void LinuxRobotDeviceManager::selectDevice(quint32) { }

void LinuxRobotDeviceManager::firstSwitch(int) { }

int LinuxRobotDeviceManager::tabletWidth()
{
    return 0;
}

int LinuxRobotDeviceManager::tabletHeight()
{
    return 0;
}

void LinuxRobotDeviceManager::secondSwitch(int) { }
