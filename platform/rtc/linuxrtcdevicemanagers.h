/*
 * Declares the audio and video device managers that callers reach through the engine's
 * queryInterface. Both are thin: each holds a reference to the engine and passes calls on to it,
 * so they can be used only as long as the engine lives. The engine creates them in its constructor
 * and owns them.
 */
#pragma once

#include "rtcdevicemanagers.h"

class LinuxRtcEngine;

// Microphones and speakers of the engine on this machine.
class LinuxAudioDeviceManager final : public RtcAudioDeviceManager
{
public:
    explicit LinuxAudioDeviceManager(LinuxRtcEngine &engine)
        : m_engine(engine)
    { }

    RtcDeviceCollection *enumeratePlaybackDevices() override;
    RtcDeviceCollection *enumerateRecordingDevices() override;
    int setPlaybackDevice(const char *deviceId) override;
    int getPlaybackDevice(char *deviceId) override;
    int setRecordingDevice(const char *deviceId) override;
    int getRecordingDevice(char *deviceId) override;
    int startRecordingDeviceTest(int indicationIntervalMs) override;
    int stopRecordingDeviceTest() override;
    int startPlaybackDeviceTest(const char *filePath) override;
    int stopPlaybackDeviceTest() override;
    int getRecordingDeviceVolume(int *volume) override;
    int setRecordingDeviceVolume(int volume) override;
    int getPlaybackDeviceVolume(int *volume) override;
    int setPlaybackDeviceVolume(int volume) override;
    // Empty on purpose: the engine holds this object in a unique_ptr, so deleting it here would
    // free it twice.
    void release() override { }

private:
    // Not owned; the engine owns this manager.
    LinuxRtcEngine &m_engine;
};

// Cameras of the engine on this machine.
class LinuxVideoDeviceManager final : public RtcVideoDeviceManager
{
public:
    explicit LinuxVideoDeviceManager(LinuxRtcEngine &engine)
        : m_engine(engine)
    { }

    RtcDeviceCollection *enumerateVideoDevices() override;
    int setDevice(const char *deviceId) override;
    int getDevice(char *deviceId) override;
    // Empty for the same reason as in the audio manager.
    void release() override { }

private:
    LinuxRtcEngine &m_engine;
};
