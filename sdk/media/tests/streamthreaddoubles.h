/*
 * Stands in for the stream threads the facade would start, and lets a test look into each even
 * after the facade has deleted it. The factory makes a double and a shared record, keeps the
 * record and hands the double out. The facade then calls setCallback and startWithProfile, in that
 * order, because the body reports through the callback without a null check. After a success the
 * body runs posted tasks until it is stopped. Some calls are recorded at once on the caller's
 * thread, others as tasks on the double's own thread, so the order of lines can differ from the
 * order of calls.
 */
#pragma once

// Publish and play threads a test steers: each reports its first result as
// the factory says (at once, failed, or once released), records every call
// the facade makes on it, and notes whether it was deleted while its body
// still ran.
#include "eventrecorder.h"
#include "vqmediacallback.h"
#include "vqstreamthreads.h"

#include "util/sdkjson.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

// Hold ends in a success once it is released. A stop ends the hold too, and the success is still
// reported.
enum class FirstResult { Success, Failure, Hold };

// What one double went through; outlives it.
struct ThreadRecord : EventRecorder
{
    // Empty until startWithProfile, which writes it before the thread starts.
    std::string id;
    // Turns true as the deletion begins, after deletedWhileRunning has its final value, so a test
    // that waits for this flag can then read the other.
    std::atomic<bool> deleted {false};
    std::atomic<bool> deletedWhileRunning {false};
    std::mutex lock;
    std::condition_variable released;
    // Guarded by lock and never set back, so a release that comes before the body reaches its hold
    // isn't lost.
    bool release = false;
    std::vector<int> cameraIndexes; // of each camera switch, under lock
    // Runs inside a play's getPlayExist, as a check of its publisher that
    // reports meanwhile does in a real play. Set before the call.
    std::function<void()> duringPlayExist;

    void releaseFirstResult()
    {
        {
            // The flag changes under the lock, so the body can't miss it between its check and its
            // wait.
            std::lock_guard<std::mutex> guard(lock);
            release = true;
        }
        released.notify_all();
    }
};

// The behaviour that publish and play doubles share. Base is the thread interface to stand in for,
// and the derived class says under which id it reports.
template<typename Base> class StreamDouble : public Base
{
public:
    StreamDouble(std::shared_ptr<ThreadRecord> record, FirstResult result, std::string failure, int code)
        : m_record(std::move(record))
        , m_result(result)
        , m_failure(std::move(failure))
        , m_code(code)
    { }
    ~StreamDouble() override
    {
        // Read before stopAndWait: after that the body has ended and the flag would be false each
        // time. The wait itself must happen here, because run still uses members of this class.
        m_record->deletedWhileRunning = m_inRun.load();
        m_record->deleted = true;
        zorvi::VqThread::stopAndWait();
    }
    void setCallback(zorvi::VqMediaCallback *callback) override { m_callback = callback; }
    void startWithProfile(const zorvi::VqMediaProfile &profile) override
    {
        // Stored first, since reportId reads the id from the profile, and all of it before start,
        // so the body finds both in place.
        m_profile = profile;
        m_record->id = reportId();
        zorvi::VqThread::start();
    }
    void run() override
    {
        m_inRun = true;
        if (m_result == FirstResult::Hold) {
            std::unique_lock<std::mutex> lock(m_record->lock);
            // A stop doesn't notify this condition, so the wait wakes every 10 ms to look for one.
            while (!m_record->release && !this->stopRequested())
                m_record->released.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (m_result == FirstResult::Failure) {
            // The result is set before the report, so a callback that asks the thread for it finds
            // the answer.
            this->setResult(false);
            m_callback->mediaFailed(reportId(), m_failure, m_code);
            // Still inside the body a while after the report.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Lowered after the pause, so a facade that deletes the thread within those 50 ms is
            // caught by deletedWhileRunning. On failure the body returns without running a posted
            // task.
            m_inRun = false;
            return;
        }
        this->setResult(true);
        m_callback->mediaSuccess(reportId());
        // Lines posted through call() are written from here, so none of them appears before the
        // first result. This loop leaves tasks that are still queued when the stop is seen.
        while (!this->stopRequested())
            this->runOneTask();
        m_inRun = false;
    }

protected:
    virtual std::string reportId() const = 0;
    void call(const std::string &what)
    {
        // The task holds the record and the text, not this object, so it stays valid whatever
        // becomes of the double.
        this->post([record = m_record, what] { record->record(what); });
    }
    // For calls that must show up even while the first result is held or after a failure.
    void callNow(const std::string &what) { m_record->record(what); }

    std::shared_ptr<ThreadRecord> m_record;
    zorvi::VqMediaProfile m_profile;

private:
    FirstResult m_result;
    std::string m_failure;
    int m_code;
    // Not owned; it must outlive the body.
    zorvi::VqMediaCallback *m_callback = nullptr;
    // Atomic, as the body writes it and the deleting thread reads it.
    std::atomic<bool> m_inRun {false};
};

// Answers questions from the profile it was started with. The change calls are recorded but leave
// that profile as it was.
class PublishDouble : public StreamDouble<zorvi::VqPublishStream>
{
public:
    using StreamDouble::StreamDouble;
    zorvi::VqMediaProfile profile() const override { return m_profile; }
    zorvi::VqDeviceInfo cameraInfo() const override { return m_profile.cameraInfo(); }
    std::string serverAddress() const override { return server; }
    bool isVideoSend() const override { return true; }
    void requestReconnect() override { callNow("reconnect"); }
    std::string streamInfo() const override
    {
        // Built from the local ids: aid 5 and vid 6 give an object with those two numbers and the
        // media type as an integer.
        Json::Value info(Json::objectValue);
        info["aid"] = m_profile.localeAid();
        info["vid"] = m_profile.localeVid();
        info["video_type"] = int(m_profile.mediaType());
        return zorvi::jsonToText(info);
    }
    void setYuvData(const unsigned char *, int width, int height) override
    {
        callNow("frame " + std::to_string(width) + "x" + std::to_string(height));
    }
    void changeCamera(const zorvi::VqDeviceInfo &device) override
    {
        {
            // The index is stored at once and the "camera" line when the body runs the task, so
            // for a while there can be more indexes than lines.
            std::lock_guard<std::mutex> guard(m_record->lock);
            m_record->cameraIndexes.push_back(device.deviceIndex());
        }
        call("camera " + device.deviceName());
    }
    void changeMic(const zorvi::VqDeviceInfo &device) override { call("mic " + device.deviceName()); }
    void changeSound(const zorvi::VqDeviceInfo &device) override { call("sound " + device.deviceName()); }
    void reconfig(const zorvi::VqMediaProfile &profile) override
    {
        // Just the width is noted, and profile() goes on returning the starting values.
        call("reconfig " + std::to_string(profile.videoWidth()));
    }
    void resetMic() override { call("reset mic"); }
    void stopMic() override { call("stop mic"); }
    void setMicMute(bool mute) override { call(std::string("mute ") + (mute ? "1" : "0")); }
    void setPcmCapture(bool on) override { call(std::string("pcm ") + (on ? "1" : "0")); }
    void setPublishCaputrueSound(bool on) override { call(std::string("sound card ") + (on ? "1" : "0")); }
    void setSendAudio(bool on) override { call(std::string("send audio ") + (on ? "1" : "0")); }
    void setSendVideo(bool on) override { call(std::string("send video ") + (on ? "1" : "0")); }

    std::string server;

protected:
    // A publish reports under its own media id, a play under the remote one.
    std::string reportId() const override { return m_profile.getMediaId(); }
};

class PlayDouble : public StreamDouble<zorvi::VqPlayStream>
{
public:
    using StreamDouble::StreamDouble;
    void getPlayExist() override
    {
        // Recorded before the hook, so this line comes ahead of anything the hook causes. The hook
        // runs on the caller's thread, inside the facade's call.
        callNow("play exist");
        if (m_record->duringPlayExist)
            m_record->duringPlayExist();
    }
    void getPublishExist() override { callNow("publish exist"); }
    void reconnetPlay() override { callNow("reconnect"); }
    void changeSound(int index) override { call("sound " + std::to_string(index)); }
    void resetSound() override { call("reset sound"); }
    void stopSound() override { call("stop sound"); }
    void enablePlayAudio(bool enable) override { call(std::string("audio ") + (enable ? "1" : "0")); }

protected:
    std::string reportId() const override { return m_profile.getRemoteMediaId(); }
};

// The n-th record in each list belongs to the n-th thread made of that kind.
class ThreadDoubles : public zorvi::VqStreamThreads
{
public:
    std::unique_ptr<zorvi::VqPublishStream> makePublishThread() override
    {
        auto record = std::make_shared<ThreadRecord>();
        std::lock_guard<std::mutex> guard(m_lock);
        m_publishes.push_back(record);
        // The result is copied into the double, so changing publishResult later affects just the
        // threads made after that. The text and code are used on Failure alone.
        auto thread = std::make_unique<PublishDouble>(record, publishResult, "publish failed", 1001);
        thread->server = publishServer;
        return thread;
    }
    std::unique_ptr<zorvi::VqPlayStream> makePlayThread() override
    {
        auto record = std::make_shared<ThreadRecord>();
        std::lock_guard<std::mutex> guard(m_lock);
        m_plays.push_back(record);
        return std::make_unique<PlayDouble>(record, playResult, "connect meida server failed", 2003);
    }
    std::vector<std::shared_ptr<ThreadRecord>> publishes()
    {
        // Returns a copy, so the test can walk it while the facade makes more threads; the records
        // themselves are shared.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_publishes;
    }
    std::vector<std::shared_ptr<ThreadRecord>> plays()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_plays;
    }

    // Set before the thread is made.
    FirstResult publishResult = FirstResult::Success;
    FirstResult playResult = FirstResult::Success;
    std::string publishServer = "10.0.0.1";

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<ThreadRecord>> m_publishes;
    std::vector<std::shared_ptr<ThreadRecord>> m_plays;
};

} // namespace sdktest
