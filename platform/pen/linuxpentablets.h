#pragma once

#include "robotpenlibrary.h"
#include "ugeesignlibrary.h"

// No library serves these tablets on Linux: the manager reports no device and
// never calls back, so opening fails the way it does with no tablet plugged
// in. Stylus tablets the system drives itself reach the boards as Qt tablet
// events instead.
class LinuxRobotDeviceManager : public RobotDeviceManager
{
public:
    void registerEventHandler(int kind, IRobotEventHandler *handler) override;
    int connectOpen() override;
    bool connectionStatus() override;
    void setting(int value) override;
    int deviceCount() override;
    void deviceInfo(int index, RobotDeviceInfo &info) override;
    void selectDevice(quint32 deviceId) override;
    void firstSwitch(int value) override;
    int tabletWidth() override;
    int tabletHeight() override;
    void secondSwitch(int value) override;
};

// Holds no state, so the manager it hands out stays valid for its whole life.
class LinuxRobotPenLibrary : public RobotPenLibrary
{
public:
    RobotDeviceManager *GetInstance() override { return &m_manager; }
    void DestroyInstance() override { }

private:
    LinuxRobotDeviceManager m_manager;
};

class LinuxUgeeSignLibrary : public UgeeSignLibrary
{
public:
    void startUp() override { }
};
