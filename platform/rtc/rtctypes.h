#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Every engine call answers 0 for success or one of these codes.
enum RtcError : int {
    RtcOk = 0,
    RtcErrFailed = -1,
    RtcErrInvalidArgument = -2,
    RtcErrNotReady = -3,
    RtcErrNotSupported = -4,
    RtcErrRefused = -5,
    RtcErrBufferTooSmall = -6,
    RtcErrNotInitialized = -7,
    RtcErrNoDevice = -8,
    RtcErrDeviceBusy = -9,
};

// A short English text for logs; "unknown error" for codes not listed.
const char *rtcErrorText(int code);

// Device names and ids cross the engine boundary as zero-terminated UTF-8 in
// buffers of this many bytes.
constexpr size_t kRtcDeviceBufferSize = 512;
// The longest parameter text the engine takes, in bytes.
constexpr size_t kRtcMaxParameterLength = 511;

// Copies text into buffer as zero-terminated UTF-8, cut on a character
// boundary when it does not fit; nothing for a null buffer or size 0.
void rtcCopyText(const std::string &text, char *buffer, size_t size);

// What queryInterface hands out.
enum class RtcInterfaceId : int {
    AudioDeviceManager = 1,
    VideoDeviceManager = 2,
    Parameters = 3,
    MediaEngine = 4,
};

enum RtcChannelProfile : int {
    RtcChannelProfileCommunication = 0,
    RtcChannelProfileLiveBroadcasting = 1,
};

struct RtcVideoEncoderConfiguration
{
    int width = 640;
    int height = 480;
    int frameRate = 15;
    int bitrate = 0; // 0: the engine's choice
    int minBitrate = -1; // -1: the engine's choice
    int orientationMode = 0; // 0 adaptive, 1 landscape, 2 portrait
};

// Where the pictures of a uid (0: the own camera) are drawn. A null view
// draws nowhere: pictures reach only the frame observers.
struct RtcVideoCanvas
{
    void *view = nullptr;
    int renderMode = 1; // 1 hidden, 2 fit, 3 adaptive
    uint32_t uid = 0;
};

// The device kinds and states of the device-state events.
enum RtcMediaDeviceType : int {
    RtcAudioPlayoutDevice = 0,
    RtcAudioRecordingDevice = 1,
    RtcVideoCaptureDevice = 3,
};
enum RtcMediaDeviceState : int {
    RtcDeviceActive = 1,
    RtcDeviceDisabled = 2,
    RtcDeviceUnplugged = 8,
};

// One statistics report of a channel.
struct RtcStats
{
    unsigned duration = 0; // seconds in the channel
    unsigned txKBitRate = 0;
    unsigned rxKBitRate = 0;
    int lastmileDelay = 0; // ms
    unsigned txPacketLossRate = 0; // percent
    unsigned rxPacketLossRate = 0; // percent
};

struct RtcAudioVolumeInfo
{
    uint32_t uid = 0; // 0: the own microphone
    unsigned volume = 0; // 0 to 255
};

// The link's state and why it changed, in onConnectionStateChanged.
enum RtcConnectionState : int {
    RtcConnectionDisconnected = 1,
    RtcConnectionConnecting = 2,
    RtcConnectionConnected = 3,
    RtcConnectionReconnecting = 4,
    RtcConnectionFailed = 5,
};
enum RtcConnectionChangedReason : int {
    RtcReasonJoinSuccess = 1,
    RtcReasonInterrupted = 2,
    RtcReasonJoinFailed = 4,
    RtcReasonLeaveChannel = 5,
    RtcReasonInvalidToken = 8, // the join was refused: a fresh token is needed
    RtcReasonTokenExpired = 9,
};

// Why a member left, in onUserOffline.
enum RtcUserOfflineReason : int {
    RtcUserOfflineQuit = 0,
    RtcUserOfflineDropped = 1,
};
