#pragma once

#include "rtctypes.h"

// The devices of one kind as they were when listed. Owned by whoever asked
// for it, freed by release.
class RtcDeviceCollection
{
public:
    virtual int getCount() = 0;
    // Fills two buffers of kRtcDeviceBufferSize bytes with the name and id of
    // device index (0 to count - 1); any other index is refused and leaves
    // both buffers untouched.
    virtual int getDevice(int index, char *deviceName, char *deviceId) = 0;
    virtual void release() = 0;

protected:
    virtual ~RtcDeviceCollection() = default;
};

// Interface 1: microphones and speakers. Ids are those of the collections;
// volumes run from 0 to 255.
class RtcAudioDeviceManager
{
public:
    // Null when the kind cannot be listed.
    virtual RtcDeviceCollection *enumeratePlaybackDevices() = 0;
    virtual RtcDeviceCollection *enumerateRecordingDevices() = 0;

    virtual int setPlaybackDevice(const char *deviceId) = 0;
    // Writes the current id into a buffer of kRtcDeviceBufferSize bytes.
    virtual int getPlaybackDevice(char *deviceId) = 0;
    virtual int setRecordingDevice(const char *deviceId) = 0;
    virtual int getRecordingDevice(char *deviceId) = 0;

    // Captures from the current microphone and reports its level every
    // indicationIntervalMs through the volume-indication event.
    virtual int startRecordingDeviceTest(int indicationIntervalMs) = 0;
    virtual int stopRecordingDeviceTest() = 0;
    // Plays a sound file on the current speaker until stopped.
    virtual int startPlaybackDeviceTest(const char *filePath) = 0;
    virtual int stopPlaybackDeviceTest() = 0;

    virtual int getRecordingDeviceVolume(int *volume) = 0;
    virtual int setRecordingDeviceVolume(int volume) = 0;
    virtual int getPlaybackDeviceVolume(int *volume) = 0;
    virtual int setPlaybackDeviceVolume(int volume) = 0;

    // The caller is done with this handle; the engine owns the object.
    virtual void release() = 0;

protected:
    ~RtcAudioDeviceManager() = default;
};

// Interface 2: cameras.
class RtcVideoDeviceManager
{
public:
    virtual RtcDeviceCollection *enumerateVideoDevices() = 0;
    virtual int setDevice(const char *deviceId) = 0;
    virtual int getDevice(char *deviceId) = 0;
    // The caller is done with this handle; the engine owns the object.
    virtual void release() = 0;

protected:
    ~RtcVideoDeviceManager() = default;
};
