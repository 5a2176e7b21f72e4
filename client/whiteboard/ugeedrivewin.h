#pragma once

#include "extensiabledrawing.h"
#include "ugeesignlibrary.h"

// Stands for the tablets of the other library. The program makes one as it
// starts, which starts that library; nothing else of it is used: it is not
// attached to the pen tablet manager and emits nothing.
class UgeeDriveWin : public ExtensiableDrawing
{
    Q_OBJECT
public:
    // The library is not owned.
    explicit UgeeDriveWin(UgeeSignLibrary *library);
};
