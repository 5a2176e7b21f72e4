#pragma once

// The RTC engine controller over this machine's engine, with the test-pattern
// camera and the tone microphone: what the lobby's device dialogs show in
// their screenshot tests.

#include "agoracontroller.h"
#include "linuxrtcengine.h"
#include "tonemicrophone.h"

inline AgoraController::Collaborators testPatternEngine(AgoraDeviceManager *devices)
{
    AgoraController::Collaborators collaborators;
    collaborators.createEngine = [] {
        LinuxRtcEngineOptions options;
        options.camera = "testpattern";
        options.microphone = capture::ToneMicrophoneProvider::kId;
        options.deviceWatchIntervalMs = 0;
        return createLinuxRtcEngine(options);
    };
    collaborators.appId = "0123456789abcdef0123456789abcdef";
    collaborators.devices = devices;
    return collaborators;
}
