#pragma once

#include <QMetaType>

// Where the user's check-in for the lesson stands.
enum PushCardStatus : int {
    NotCheckedIn = 0,
    CheckInFailed = 1,
    CheckedIn = 2,
};
Q_DECLARE_METATYPE(PushCardStatus)
