#include "vqstreamthreads.h"

#include "vqmediacallback.h"

namespace zorvi {

namespace {

// Stand-ins until the real publish and play threads are part of the
// library: each reports at once that it could not start.
template<typename Base> class FailingStream : public Base
{
public:
    FailingStream(const char *message, int code)
        : m_message(message)
        , m_code(code)
    { }
    ~FailingStream() override { VqThread::stopAndWait(); }
    void setCallback(VqMediaCallback *callback) override { m_callback = callback; }
    void startWithProfile(const VqMediaProfile &profile) override
    {
        m_profile = profile;
        VqThread::start();
    }
    void run() override
    {
        VqThread::setResult(false);
        if (m_callback)
            m_callback->mediaFailed(m_profile.getMediaId(), m_message, m_code);
    }

protected:
    VqMediaProfile m_profile;

private:
    VqMediaCallback *m_callback = nullptr;
    const char *m_message;
    int m_code;
};

class FailingPublish : public FailingStream<VqPublishStream>
{
public:
    FailingPublish()
        : FailingStream("publish failed", 1001)
    { }
    VqMediaProfile profile() const override { return m_profile; }
    VqDeviceInfo cameraInfo() const override { return m_profile.cameraInfo(); }
    std::string serverAddress() const override { return {}; }
    bool isVideoSend() const override { return false; }
    void requestReconnect() override { }
    std::string streamInfo() const override { return {}; }
    void setYuvData(const unsigned char *, int, int) override { }
    void changeCamera(const VqDeviceInfo &) override { }
    void changeMic(const VqDeviceInfo &) override { }
    void changeSound(const VqDeviceInfo &) override { }
    void reconfig(const VqMediaProfile &) override { }
    void resetMic() override { }
    void stopMic() override { }
    void setMicMute(bool) override { }
    void setPcmCapture(bool) override { }
    void setPublishCaputrueSound(bool) override { }
    void setSendAudio(bool) override { }
    void setSendVideo(bool) override { }
};

class FailingPlay : public FailingStream<VqPlayStream>
{
public:
    FailingPlay()
        : FailingStream("connect meida server failed", 2003)
    { }
    void getPlayExist() override { }
    void getPublishExist() override { }
    void reconnetPlay() override { }
    void changeSound(int) override { }
    void resetSound() override { }
    void stopSound() override { }
    void enablePlayAudio(bool) override { }
};

class ProcessStreamThreads : public VqStreamThreads
{
public:
    std::unique_ptr<VqPublishStream> makePublishThread() override { return std::make_unique<FailingPublish>(); }
    std::unique_ptr<VqPlayStream> makePlayThread() override { return std::make_unique<FailingPlay>(); }
};

} // namespace

VqStreamThreads &streamThreadsOfProcess()
{
    static ProcessStreamThreads threads;
    return threads;
}

} // namespace zorvi
