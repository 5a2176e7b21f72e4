#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <memory>

// Windows of other programs, and the screen, as the desktop reports them.
// A window is named by its native handle.
class WindowControl
{
public:
    virtual ~WindowControl() = default;

    // The window's frame in screen coordinates; false, and rect untouched,
    // when the desktop cannot tell.
    virtual bool windowRect(quintptr handle, QRect *rect) = 0;
    // Hands the bytes to the window as a data message of kind dataId; true
    // when the window took them.
    virtual bool sendCopyData(quintptr handle, int dataId, const QByteArray &bytes) = 0;
    // The size of the primary screen; empty when there is none.
    virtual QSize screenSize() = 0;
};

// The desktop of the platform this program was built for.
std::unique_ptr<WindowControl> createWindowControl();
