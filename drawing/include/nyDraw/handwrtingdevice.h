#pragma once

#include <nyDraw/laserpointer.h>
#include <nyDraw/nydraw_export.h>

#include <QString>

// Pen tablets that the client drives itself. A device is named by its
// manufacturer and version texts; "Common" "1.0" is the generic device every
// board accepts, and draws as the mouse does. Coordinates are in panel pixels.
class NYDRAW_EXPORT HandWrtingDevice : public virtual LaserPointer
{
public:
    HandWrtingDevice() = default;
    HandWrtingDevice(const HandWrtingDevice &) = default;
    HandWrtingDevice(HandWrtingDevice &&) = default;
    HandWrtingDevice &operator=(const HandWrtingDevice &) = default;
    HandWrtingDevice &operator=(HandWrtingDevice &&) = default;
    ~HandWrtingDevice() override = default;

    // A registered device draws with its own pressure whatever the current tool.
    virtual void registerExtensiableDrawing(QString const &manufacturer, QString const &version) = 0;
    virtual void onHandleDown(QString manufacturer, QString version, float x, float y, float pressure) = 0;
    virtual void onHandleMove(QString manufacturer, QString version, float x, float y, float pressure) = 0;
    virtual void onHandleUp(QString manufacturer, QString version, float x, float y, float pressure) = 0;
};
