#pragma once

#include "aveerror.h"
#include "aveobserver.h"
#include "avetracecallback.h"

#include <memory>
#include <string>
#include <vector>

// Sizes of the buffers the engine writes into; a caller hands at least these.
constexpr int kAveVersionBytes = 20;
constexpr int kAveAudioDeviceTextBytes = 128;
// Largest piece of sound AveInPutPCMToMix takes at once.
constexpr int kAveMaxPcmMixBytes = 8192;

// A camera model that captures only after AveSetCameraPassWord with its pair:
// a device path naming "vid_" + one of the vendor id spellings and "pid_" +
// the product id is one of them.
struct AveCameraUnlock
{
    std::vector<std::string> vendorIds;
    std::string productId;
    int first = 0;
    int second = 0;
};

// The media engine the SDK publishes, plays and tests devices with: one per
// process. Every call answers 0 or a negative AveError. Calls other than
// AveCreate, the sink, the trace and the version answer AveErrNotCreated until
// AveCreate ran. Start and open calls write a handle through their first
// argument on success; later calls for that stream or device pass it, and
// events carry it. Texts are UTF-8 and zero-terminated; texts written into a
// caller's buffer are cut to fit on a character boundary and always
// terminated. Stopping what does not run answers 0. Media types: 1 sound only, 2 pictures only, 3 both. Volumes run
// from 0 to 255. Calls may block (a start call waits for the media server);
// none may be made from inside an event.
class AveEngine
{
public:
    virtual ~AveEngine() = default;

    // Start-up.
    virtual int AveCreate(int a, int b, int c) = 0;
    // Null stops the events.
    virtual int AveSetSDKSink(AveObserver *observer) = 0;
    // buffer: kAveVersionBytes.
    virtual int AveGetSDKVersion(char *buffer) = 0;
    virtual int AveSetUserId(const char *userId) = 0;
    // The camera models this engine must unlock, first match first.
    virtual std::vector<AveCameraUnlock> cameraUnlockTable() const { return {}; }

    // Trace lines of the filter's level and below go to the callback (null:
    // nowhere).
    virtual int AveSetTraceFilter(int filter) = 0;
    virtual int AveSetTraceCallback(AveTraceCallback *callback) = 0;

    // Devices, counted and named by index. Cameras: the count, or a negative
    // error.
    virtual int AveNumberOfCaptureDevices() = 0;
    virtual int AveGetCaptureDevice(int index, char *name, int nameBytes, char *uniqueId, int uniqueIdBytes) = 0;
    // name and guid: kAveAudioDeviceTextBytes each.
    virtual int AveGetNumOfRecordingDevices(int *count) = 0;
    virtual int AveGetRecordingDeviceName(int index, char *name, char *guid) = 0;
    virtual int AveGetNumOfPlayoutDevices(int *count) = 0;
    virtual int AveGetPlayoutDeviceName(int index, char *name, char *guid) = 0;
    virtual int AveSetRecordingDevice(int index, int mode) = 0;
    virtual int AveSetPlayoutDevice(int index) = 0;
    virtual int AveGetMicVolume(int *volume) = 0;
    virtual int AveSetMicVolume(int volume) = 0;
    virtual int AveGetSpeakerVolume(int *volume) = 0;
    virtual int AveSetSpeakerVolume(int volume) = 0;
    virtual int AveSetEcStatus(bool enable, int mode) = 0;
    virtual int AveSetNsStatus(bool enable, int mode) = 0;
    virtual int AveSetAgcStatus(bool enable, int mode) = 0;
    virtual int AveSetAutoDtd(bool enable, int mode) = 0;
    virtual int AveSetAudioDigitalAgc(float gain) = 0;

    // Device tests and previews: a camera shows its pictures as
    // OnAveLocalVideoFrame with the preview's handle.
    virtual int AveOpenVideoDevice(int *handle, int deviceIndex, int fps, int width, int height, int bitrate,
                                   void *window)
        = 0;
    virtual int AveCloseVideoDevice(int handle, int deviceIndex) = 0;
    // The unlock pair of cameras that need one; for a publication or preview.
    virtual int AveSetCameraPassWord(int handle, int first, int second) = 0;
    // A microphone test: the microphone captures, with its levels, until
    // closed.
    virtual int AveOpenAudioRecordingDevice(int *handle, int deviceIndex) = 0;
    virtual int AveCloseAudioRecordingDevice(int handle, int deviceIndex) = 0;
    // A speaker test: the sound file plays on the speaker until closed.
    virtual int AveOpenPlayoutDevice(int *handle, int deviceIndex, const char *file) = 0;
    virtual int AveClosePlayoutDevice(int handle, int deviceIndex) = 0;

    // Publishing: the start call reaches the media server at ip:port (an IP
    // address) and hands it userData; answers once the server took the
    // stream.
    virtual int AveStartPublishStream(int *handle, int mediaType, unsigned vid, unsigned aid, int a, int b,
                                      int audioCodec, int maxBitrate, int width, int height, int notLive,
                                      const char *userData, const char *ip, int port)
        = 0;
    virtual int AveStopPublishStream(int handle, int mediaType, unsigned vid, unsigned aid) = 0;
    // Moves the publication of these ids to another media server.
    virtual int AveRePublish(int mediaType, unsigned vid, unsigned aid, const char *userData, const char *ip, int port)
        = 0;
    virtual int AveSetVideoSendCodec(int handle, int a, int width, int height, int startBitrate, int maxBitrate,
                                     int minBitrate, int targetBitrate, int fps, const char *codecName, int encodeLevel,
                                     int deinterlaced, int h264CodecType, int live)
        = 0;
    virtual int AveReConfigVideoSendCodecWithNoRestartCapture(int handle, int width, int height, int startBitrate,
                                                              int maxBitrate, int targetBitrate, int fps)
        = 0;
    virtual int AveSetAudioSendCodec(int handle, int audioCodec) = 0;
    virtual int AveStartAudioSend(int handle) = 0;
    virtual int AveStopAudioSend(int handle) = 0;
    // send 1 sends the sound, 0 holds it back (the caller's send switch as it
    // is).
    virtual int AveAudioSendPause(int handle, int send) = 0;
    virtual int AveStartVideoCapture(int handle, int cameraIndex, void *window) = 0;
    virtual int AveStopVideoCapture(int handle, int cameraIndex) = 0;
    // Pictures from outside: asked for with OnAveExternalVideoFrameRequest.
    virtual int AveStartVideoFakeCapture(int handle, int a, void *window) = 0;
    virtual int AveStopVideoFakeCapture(int handle) = 0;
    virtual int AveCaptureSoundCard(int handle, int on) = 0;
    // -1: none.
    virtual int AveSetSoundCardDevice(int deviceIndex) = 0;
    virtual int AveEnableMixMicMute(int handle, int mute) = 0;
    virtual int AveExternalPcmCapture(int handle, int on) = 0;
    virtual int AveEnableRemotePCMToMix(int handle, int on) = 0;
    // on 1 sends sound only.
    virtual int AveSetLowBandWidthMode(int handle, int on) = 0;

    // Playing the stream vid/aid from the media server at ip:port; localeVid
    // and localeAid name the play in disconnect events and AveRePlay.
    virtual int AveStartPlayStream(int *handle, int mediaType, unsigned localeVid, unsigned localeAid, unsigned vid,
                                   unsigned aid, int a, int b, int maxBitrate, int width, int height, int audioCodec,
                                   const char *userData, const char *ip, int port)
        = 0;
    virtual int AveStopPlayStream(int handle, int mediaType, unsigned localeVid, unsigned localeAid) = 0;
    virtual int AveRePlay(int mediaType, unsigned localeVid, unsigned localeAid, const char *userData, const char *ip,
                          int port)
        = 0;
    virtual int AveSetVideoReceiveCodec(int handle, int a, int width, int height, int startBitrate, int maxBitrate,
                                        int minBitrate, int targetBitrate, int fps, const char *codecName)
        = 0;
    // Received pictures reach OnAveRemoteVideoFrame from here on.
    virtual int AveStartRendererVideo(int handle, void *window) = 0;
    virtual int AveStopRendererVideo(int handle, int a) = 0;
    virtual int AveStartAudioReceive(int handle) = 0;
    virtual int AveStopAudioReceive(int handle) = 0;
    virtual int AveStartAudioPlayout(int handle) = 0;
    virtual int AveStopAudioPlayout(int handle) = 0;

    // Sound from outside, mixed into what is sent while the outside input is
    // on: pieces of at most kAveMaxPcmMixBytes of 16-bit samples in the
    // machine's byte order; a is the sample rate, b the channels, c the
    // bytes of a sample. A publication with AveExternalPcmCapture sends it
    // in place of its microphone's sound.
    virtual int AveInPutPCMToMix(const unsigned char *pcm, int length, int a, int b, int c) = 0;
    virtual int AveExternalMeidaAudioInput(bool on) = 0;
    // 1 leaves the outside sound as it is.
    virtual int AveSetMixVolumeScaling(float scale) = 0;
};
