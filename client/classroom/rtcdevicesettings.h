#pragma once

#include <QString>

// The devices the user's settings name for the RTC engine to start on: a
// camera and a microphone, each by id or by name; empty when not set.
struct RtcDeviceSettings
{
    QString camera;
    QString microphone;
};

RtcDeviceSettings readRtcDeviceSettings();
