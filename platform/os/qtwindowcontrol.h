#pragma once

#include "windowcontrol.h"

// Over Qt's platform plugin: another program's window can be looked at only
// where the plugin has native windows (xcb); the offscreen plugin has none.
// The desktop offers no data message between programs' windows here, so
// sendCopyData always fails.
class QtWindowControl : public WindowControl
{
public:
    bool windowRect(quintptr handle, QRect *rect) override;
    bool sendCopyData(quintptr handle, int dataId, const QByteArray &bytes) override;
    QSize screenSize() override;
};
