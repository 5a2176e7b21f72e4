#pragma once

#include "audiodevice.h"
#include "camera.h"
#include "testpatterncamera.h"
#include "waitfor.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Devices for tests, standing in for a machine's hardware.

// A speaker that keeps what it is given; a test may hold it inside play.
class RecordingSpeaker : public capture::Speaker
{
public:
    struct State
    {
        std::vector<int16_t> played;
        bool inPlay = false;
        bool held = false;
        // Set: the speaker went away, and refuses every block with it.
        capture::CaptureError refusal = capture::CaptureError::None;
    };

    explicit RecordingSpeaker(std::shared_ptr<Collected<State>> state)
        : m_state(std::move(state))
    { }
    capture::CaptureError play(const int16_t *samples, size_t count) override
    {
        m_state->update([](State &s) { s.inPlay = true; });
        m_state->waitUntil([](const State &s) { return !s.held; });
        capture::CaptureError refusal = capture::CaptureError::None;
        m_state->update([&](State &s) {
            refusal = s.refusal;
            if (refusal == capture::CaptureError::None)
                s.played.insert(s.played.end(), samples, samples + count);
            s.inPlay = false;
        });
        return refusal;
    }

private:
    std::shared_ptr<Collected<State>> m_state;
};

// Lists one speaker, "spk", that records, and no microphone.
class RecordingSpeakerProvider : public capture::AudioProvider
{
public:
    std::shared_ptr<Collected<RecordingSpeaker::State>> state = std::make_shared<Collected<RecordingSpeaker::State>>();

    std::vector<capture::DeviceInfo> microphones() override { return {}; }
    std::vector<capture::DeviceInfo> speakers() override { return {{"spk", "Speaker"}}; }
    std::unique_ptr<capture::Microphone> openMicrophone(const std::string &, capture::CaptureError &error) override
    {
        error = capture::CaptureError::NoDevice;
        return nullptr;
    }
    std::unique_ptr<capture::Speaker> openSpeaker(const std::string &, capture::CaptureError &error) override
    {
        error = capture::CaptureError::None;
        return std::make_unique<RecordingSpeaker>(state);
    }
};

// Lists the cameras it is given (a test may change them); each shows the test pattern, or refuses to
// start with startError (another program streaming from it, say).
class ListedCameraProvider : public capture::CameraProvider
{
public:
    explicit ListedCameraProvider(std::vector<capture::DeviceInfo> cameras,
                                  capture::CaptureError startError = capture::CaptureError::None)
        : m_cameras(std::move(cameras))
        , m_startError(startError)
    { }

    std::vector<capture::DeviceInfo> cameras() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cameras;
    }
    // Plugs and unplugs cameras.
    void setCameras(std::vector<capture::DeviceInfo> cameras)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameras = std::move(cameras);
    }
    std::unique_ptr<capture::Camera> open(const std::string &, capture::CaptureError &error) override
    {
        error = capture::CaptureError::None;
        if (m_startError == capture::CaptureError::None)
            return std::make_unique<capture::TestPatternCamera>();
        return std::make_unique<RefusingCamera>(m_startError);
    }

private:
    class RefusingCamera : public capture::Camera
    {
    public:
        explicit RefusingCamera(capture::CaptureError error)
            : m_error(error)
        { }
        capture::CaptureError start(const capture::VideoFormat &, capture::CameraCallbacks) override { return m_error; }
        void stop() override { }

    private:
        capture::CaptureError m_error;
    };

    std::mutex m_mutex;
    std::vector<capture::DeviceInfo> m_cameras;
    const capture::CaptureError m_startError;
};
