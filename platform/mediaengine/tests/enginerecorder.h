/*
 * Lets tests watch an engine from outside by recording what it raises. The engine's callbacks
 * write into one Seen through Collected's update, and a test reads it with value or waits on it
 * with waitUntil. Most of what is raised becomes either a count, a copied buffer or a short line
 * of text that tests compare. startRecordedEngine hooks a Recorder up to a new engine.
 */
#pragma once

#include "aveobserver.h"
#include "avetracecallback.h"
#include "linuxaveengine.h"
#include "waitfor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Everything is kept from the first callback on and nothing is reset here, so counts and sound
// cover the whole life of the Recorder.
struct Seen
{
    std::map<int, int> remoteFrames; // handle -> count
    std::map<int, int> localFrames;
    // Only the newest picture of each handle is kept, as a copy of its bytes.
    std::map<int, std::vector<uint8_t>> lastRemoteFrame;
    std::map<int, std::pair<int, int>> remoteSize;
    std::vector<std::string> events;
    std::vector<std::string> trace;
    int frameRequests = 0;
    std::vector<int16_t> localPcm;
    std::vector<int16_t> remotePcm;
    std::vector<int> micLevels;
    std::map<int, std::vector<int>> remoteVolumes; // handle -> levels
    std::vector<int> audioErrors;
};

// Sink and trace callback at once, keeping what arrives from the engine's
// threads. Pictures asked for from outside are a 64 x 48 ramp.
class Recorder : public AveObserver, public AveTraceCallback
{
public:
    Collected<Seen> seen;
    // Read by the engine's request without a lock, so a test that wants another picture should set
    // it before pictures are asked for.
    std::vector<uint8_t> outsidePicture = ramp(64, 48);

    static std::vector<uint8_t> ramp(int width, int height)
    {
        // One byte of brightness per pixel and half as much again for colour: 64 x 48 gives 3072 +
        // 1536 = 4608 bytes.
        std::vector<uint8_t> picture(size_t(width) * size_t(height) * 3 / 2);
        // The bytes run 5, 18, 31 and wrap at 256, so byte 20 is 265 - 256 = 9. Neighbours differ,
        // which makes a shifted or misplaced piece show up in a comparison.
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t(i * 13 + 5);
        return picture;
    }

    // Answers for this moment only, which suits checks that something has not happened; waitEvent
    // is for what is still to come.
    bool hasEvent(const std::string &event)
    {
        const std::vector<std::string> events = seen.value().events;
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool waitEvent(const std::string &event)
    {
        // The whole text has to match, so a test spells an event just as the callbacks below build
        // it, such as "size 7 64x48".
        return seen.waitUntil(
            [&](const Seen &s) { return std::find(s.events.begin(), s.events.end(), event) != s.events.end(); });
    }
    bool waitTrace(const std::string &part)
    {
        return seen.waitUntil([&](const Seen &s) {
            // Here a part of a line is enough, so tests need not repeat handles or addresses that
            // the trace line contains.
            for (const std::string &line : s.trace)
                if (line.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }

    void OnAveTrace(int, const char *text, int length) override
    {
        // The text is taken by its length and does not rely on a closing zero.
        seen.update([&](Seen &s) { s.trace.emplace_back(text, size_t(length)); });
    }
    void OnAvePlayDisconnect(int type, unsigned vid, unsigned aid) override
    {
        // Reads as "play lost 1 7/8" for type 1, vid 7 and aid 8.
        event("play lost " + std::to_string(type) + " " + std::to_string(vid) + "/" + std::to_string(aid));
    }
    void OnAvePublishDisconnect(int type, unsigned vid, unsigned aid) override
    {
        event("publish lost " + std::to_string(type) + " " + std::to_string(vid) + "/" + std::to_string(aid));
    }
    void OnAveLocalVideoFrame(unsigned char *, int, int handle, int, int) override
    {
        seen.update([&](Seen &s) { ++s.localFrames[handle]; });
    }
    void OnAveSentVideoFrame(unsigned char *, int, int, int, int) override { }
    void OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height) override
    {
        seen.update([&](Seen &s) {
            ++s.remoteFrames[handle];
            s.lastRemoteFrame[handle].assign(data, data + length);
            s.remoteSize[handle] = {width, height};
        });
    }
    void OnAveExternalVideoFrameRequest(unsigned char *buffer, int *length, int, int *width, int *height) override
    {
        // The size reported below is fixed, so a replacement for outsidePicture has to be a 64 x
        // 48 picture as well.
        std::memcpy(buffer, outsidePicture.data(), outsidePicture.size());
        *length = int(outsidePicture.size());
        *width = 64;
        *height = 48;
        seen.update([](Seen &s) { ++s.frameRequests; });
    }
    void OnAveLocalPcm(unsigned char *data, int length, int rate, int channels) override
    {
        seen.update([&](Seen &s) { append(s.localPcm, data, length, rate, channels); });
    }
    void OnAveRemotePcm(unsigned char *data, int length, int rate, int channels) override
    {
        seen.update([&](Seen &s) { append(s.remotePcm, data, length, rate, channels); });
    }
    void OnAveBandwidth(int, int) override { event("bandwidth"); }
    void OnAveRoundTrip(int, int) override { }
    void OnAveAlarm(int, int, const char *, int) override { }
    void OnAveFramesDropped(int, int) override { }
    void OnAveLinkState(int, int) override { }
    void OnAveStreamStatus(int number, int, int, int, int connected) override
    {
        // Only the number and the connected flag are kept, as in "status 7 1", because packets,
        // loss and rate vary from run to run and could not be matched as text.
        event("status " + std::to_string(number) + " " + std::to_string(connected));
    }
    void OnAveMicLevel(int level) override
    {
        seen.update([&](Seen &s) { s.micLevels.push_back(level); });
    }
    void OnAveRemoteVolume(int handle, int level) override
    {
        seen.update([&](Seen &s) { s.remoteVolumes[handle].push_back(level); });
    }
    void OnAveVideoSize(int number, int width, int height, int) override
    {
        event("size " + std::to_string(number) + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void OnAveFirstRemoteFrame(int, int, int) override { }
    void OnAveEchoStats(int, int, int, int, int) override { }
    void OnAveAudioDeviceError(int code) override
    {
        seen.update([&](Seen &s) { s.audioErrors.push_back(code); });
    }

private:
    // The engine's sound is 16 kHz mono; anything else is kept as a marker the tests notice.
    static void append(std::vector<int16_t> &to, const unsigned char *data, int length, int rate, int channels)
    {
        // The marker is one INT16_MIN sample in place of the whole piece, so sound of the wrong
        // form also comes out too short.
        if (rate != 16000 || channels != 1 || length % 2 != 0) {
            to.push_back(INT16_MIN);
            return;
        }
        const size_t start = to.size();
        // length counts bytes and a sample has two, so 640 bytes add 320 samples.
        to.resize(start + size_t(length) / 2);
        std::memcpy(to.data() + start, data, size_t(length));
    }
    void event(const std::string &text)
    {
        seen.update([&](Seen &s) { s.events.push_back(text); });
    }
};

// The engine made with the options and started with the recorder as its
// sink and trace callback (every trace line); null when a step failed.
inline std::unique_ptr<AveEngine> startRecordedEngine(const LinuxAveEngineOptions &options, Recorder &recorder)
{
    std::unique_ptr<AveEngine> engine = createLinuxAveEngine(options);
    // The filter and the trace callback are set before AveCreate, so the lines traced while it
    // runs are recorded too. The first step that fails ends the chain, and returning null destroys
    // the engine. The engine is given the recorder's address, so the recorder has to outlive it.
    if (engine->AveSetTraceFilter(AveTraceDetail) != AveOk || engine->AveSetTraceCallback(&recorder) != AveOk
        || engine->AveCreate(0, 1, 3) != AveOk || engine->AveSetSDKSink(&recorder) != AveOk)
        return nullptr;
    return engine;
}
