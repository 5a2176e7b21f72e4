#pragma once

#include <QString>

// The devices the user's settings name for the RTC engine to start on: a
// camera and a microphone, each by id or by name; empty when not set. And
// how many pictures a second the camera sends at most ("maxFps", 1 to 15,
// default 15), which tests and runs of two clients on one machine lower.
struct RtcDeviceSettings
{
    static constexpr int kMaxFps = 15;

    QString camera;
    QString microphone;
    int maxFps = kMaxFps;
};

RtcDeviceSettings readRtcDeviceSettings();
