#pragma once

#include <QtGlobal>

#include <array>

// The pen-tablet library that serves the client's tablets: a process-wide
// device manager with the operations the client uses, and a callback
// interface through which the library reports plug changes, device modes and
// raw pen reports on a thread of its own.

// Raw report layout (little-endian): byte 0 unused, x at 1, y at 3 and the
// pressure at 5, each an unsigned 16-bit value.
constexpr int kRobotReportBytes = 7;

// What the library writes about one device; the identifier that selects the
// device is the unsigned 32-bit value at kRobotDeviceIdOffset.
using RobotDeviceInfo = std::array<unsigned char, 264>;
constexpr int kRobotDeviceIdOffset = 260;

class IRobotEventHandler
{
public:
    virtual ~IRobotEventHandler() = default;
    // status 1: the tablet was unplugged; any other value: plugged in.
    virtual void onDeviceChanged(int status, int detail) = 0;
    // One raw report of `length` bytes, valid for the call only.
    virtual void onOriginalPacket(const unsigned char *packet, int length) = 0;
    virtual void onDeviceMode(int mode) = 0;
};

// The device manager, its operations in the library's own order. Callable
// from any thread.
class RobotDeviceManager
{
public:
    virtual ~RobotDeviceManager() = default;
    virtual void registerEventHandler(int kind, IRobotEventHandler *handler) = 0;
    // 0 when the device is open, any other value a failure code.
    virtual int connectOpen() = 0;
    // True when the library already holds a connection.
    virtual bool connectionStatus() = 0;
    virtual void setting(int value) = 0;
    virtual int deviceCount() = 0;
    virtual void deviceInfo(int index, RobotDeviceInfo &info) = 0;
    virtual void selectDevice(quint32 deviceId) = 0;
    virtual void firstSwitch(int value) = 0;
    // The largest x and y of a report.
    virtual int tabletWidth() = 0;
    virtual int tabletHeight() = 0;
    virtual void secondSwitch(int value) = 0;
};

// The library's entry points. After DestroyInstance no callback runs any more
// and the handler may go; a later GetInstance starts afresh.
class RobotPenLibrary
{
public:
    virtual ~RobotPenLibrary() = default;
    virtual RobotDeviceManager *GetInstance() = 0;
    virtual void DestroyInstance() = 0;
};
