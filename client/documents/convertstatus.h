#pragma once

#include <QMetaType>

// A document's conversion state at the document service.
enum ConvertStatus {
    ConvertWaiting = 0, // the service has not begun converting
    ConvertConverting = 1, // some pages are done
    ConvertFailed = 2,
    ConvertConverted = 3, // every page image is available
};
Q_DECLARE_METATYPE(ConvertStatus)
