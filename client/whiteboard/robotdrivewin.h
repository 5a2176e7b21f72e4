#pragma once

#include "extensiabledrawing.h"
#include "robotpenlibrary.h"

#include <functional>

// The driver of the tablets the pen-tablet library serves. Registers itself
// for the library's callbacks on construction and releases the library on
// destruction. The callbacks run on the library's thread; OpenDevice runs on
// whichever thread calls it.
class RobotDriveWin : public ExtensiableDrawing, public IRobotEventHandler
{
    Q_OBJECT
public:
    // Blocks the calling thread for the given time.
    using Wait = std::function<void(int ms)>;

    static constexpr int kEventHandlerKind = 9;
    static constexpr int kDeviceSetting = 22;
    static constexpr int kSettleMs = 100;
    static constexpr int kFullPressure = 1023;

    // The library is not owned and outlives the driver. Without a wait, the
    // thread sleeps.
    explicit RobotDriveWin(RobotPenLibrary *library, QObject *parent = nullptr, Wait wait = {});
    ~RobotDriveWin() override;

    // Opens the first tablet; reports the outcome through sigDriveStatus.
    void OpenDevice();

    void onDeviceChanged(int status, int detail) override;
    // Decodes one report; one shorter than a report is dropped.
    void onOriginalPacket(const unsigned char *packet, int length) override;
    void onDeviceMode(int mode) override;

private:
    RobotPenLibrary *const m_library;
    const Wait m_wait;
    // The reporting thread only.
    bool m_pressed = false;
    bool m_shortReportLogged = false;
    bool m_noSizeLogged = false;
};
