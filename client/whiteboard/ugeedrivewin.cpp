/*
 * Constructing the object starts the given library, which must not be null.
 */
#include "ugeedrivewin.h"

UgeeDriveWin::UgeeDriveWin(UgeeSignLibrary *library)
    : ExtensiableDrawing(QStringLiteral("UgeeWin"), QStringLiteral("1.0"))
{
    library->startUp();
}
