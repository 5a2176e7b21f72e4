#pragma once

#include "windowcontrol.h"

#include <QList>
#include <QMap>

// Answers from the windows and screen a test sets, and records data messages.
class FakeWindowControl : public WindowControl
{
public:
    struct Sent
    {
        quintptr handle;
        int dataId;
        QByteArray bytes;
    };

    QMap<quintptr, QRect> windows;
    QSize screen = QSize(1920, 1080);
    bool copyDataTaken = true;
    QList<Sent> sent;

    bool windowRect(quintptr handle, QRect *rect) override
    {
        const auto found = windows.constFind(handle);
        if (found == windows.constEnd())
            return false;
        *rect = *found;
        return true;
    }
    bool sendCopyData(quintptr handle, int dataId, const QByteArray &bytes) override
    {
        sent.append({handle, dataId, bytes});
        return copyDataTaken;
    }
    QSize screenSize() override { return screen; }
};
