#pragma once

#include "vqthread.h"

#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/vqmediaprofile.h"

#include <memory>
#include <string>

namespace zorvi {

class VqMediaCallback;

// One local publication's thread as the media facade drives it. The facade
// sets the callback, starts it with the profile, polls the VqThread flags,
// hands it run-time changes, and stops, waits for and deletes it.
class VqPublishStream : public VqThread
{
public:
    virtual void setCallback(VqMediaCallback *callback) = 0;
    // Keeps a copy of the profile and starts the thread.
    virtual void startWithProfile(const VqMediaProfile &profile) = 0;
    virtual VqMediaProfile profile() const = 0;
    virtual VqDeviceInfo cameraInfo() const = 0;
    // The media server the stream is published on; empty before.
    virtual std::string serverAddress() const = 0;
    virtual bool isVideoSend() const = 0;
    // Move to the best server of the current list.
    virtual void requestReconnect() = 0;
    // The JSON the room's stream record carries.
    virtual std::string streamInfo() const = 0;
    // An external picture, YUV 4:2:0, at most 1920 x 1080; others are dropped.
    virtual void setYuvData(const unsigned char *data, int width, int height) = 0;

    // Run later on the stream thread, in posting order, once it publishes.
    virtual void changeCamera(const VqDeviceInfo &device) = 0;
    virtual void changeMic(const VqDeviceInfo &device) = 0;
    virtual void changeSound(const VqDeviceInfo &device) = 0;
    virtual void reconfig(const VqMediaProfile &profile) = 0;
    virtual void resetMic() = 0;
    virtual void stopMic() = 0;
    virtual void setMicMute(bool mute) = 0;
    virtual void setPcmCapture(bool on) = 0;
    virtual void setPublishCaputrueSound(bool on) = 0;
    virtual void setSendAudio(bool on) = 0;
    virtual void setSendVideo(bool on) = 0;
};

// One played stream's thread as the media facade drives it.
class VqPlayStream : public VqThread
{
public:
    virtual void setCallback(VqMediaCallback *callback) = 0;
    virtual void startWithProfile(const VqMediaProfile &profile) = 0;
    // The room announces the stream again: does it still deliver frames?
    virtual void getPlayExist() = 0;
    // Does the remote publisher still deliver frames?
    virtual void getPublishExist() = 0;
    virtual void reconnetPlay() = 0;

    // Run later on the stream thread, in posting order.
    virtual void changeSound(int speakerIndex) = 0;
    virtual void resetSound() = 0;
    virtual void stopSound() = 0;
    virtual void enablePlayAudio(bool enable) = 0;
};

// Makes the stream threads of the media facade; tests hand in doubles.
class VqStreamThreads
{
public:
    virtual ~VqStreamThreads() = default;
    virtual std::unique_ptr<VqPublishStream> makePublishThread() = 0;
    virtual std::unique_ptr<VqPlayStream> makePlayThread() = 0;
};

// The threads the process's media facade makes.
VqStreamThreads &streamThreadsOfProcess();

} // namespace zorvi
