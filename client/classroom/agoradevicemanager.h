#pragma once

#include "devicemanagerbase.h"

#include <memory>

class FilePlayoutControl;
class RtcAudioDeviceManager;
class RtcDeviceCollection;
class RtcEngine;
class RtcVideoDeviceManager;

// Lists, selects and tests the microphones, speakers and cameras of the RTC
// engine, one synchronous engine call at a time, on the GUI thread. Each kind
// is enumerated once per Create; counts, names and ids come from those
// lists.
class AgoraDeviceManager : public DeviceManagerBase
{
    Q_OBJECT
public:
    static AgoraDeviceManager *instance();

    explicit AgoraDeviceManager(QObject *parent = nullptr);
    ~AgoraDeviceManager() override;

    // Binds to engine (not owned) and enumerates the three kinds again. The
    // device interfaces already held are kept; a query that failed is not
    // repeated.
    void Create(RtcEngine *engine);
    // The engine is going away: when it is the one bound, its collections are
    // released and its interfaces forgotten, so that nothing here outlives it.
    void unbind(RtcEngine *engine);
    // Where the speaker test by file playout goes; set once at start-up.
    void setFilePlayoutControl(FilePlayoutControl *control) { m_filePlayout = control; }

    bool SetCurrentAudioInput(const QString &id) override;
    bool SetCurrentAudioOutput(const QString &id) override;
    bool SetCurrentVideo(const QString &id) override;

    virtual int GetAudioInputCount();
    virtual void GetAudioInputByIndex(int index, QString &deviceName, QString &deviceId);
    virtual QString GetCurrentAudioInputID();
    virtual void TestAudioInput();
    virtual void StopAudioInput();
    virtual int GetAudioInputVolume();
    virtual void SetAudioInputVolume(int volume);

    virtual int GetAudioOutputCount();
    virtual void GetAudioOutputByIndex(int index, QString &deviceName, QString &deviceId);
    virtual QString GetCurrentAudioOutputID();
    // viaFilePlayout: through the engine controller's file playout instead of
    // the engine's speaker test. Callers stop the way they started.
    virtual void TestAudioOutput(const QString &filePath, bool viaFilePlayout);
    virtual void StopAudioOutput(bool viaFilePlayout);
    virtual int GetAudioOutputVolume();
    virtual void SetAudioOutputVolume(int volume);

    virtual int GetVideoCount();
    virtual void GetVideoByIndex(int index, QString &deviceName, QString &deviceId);
    virtual QString GetCurrentVideoID();

private:
    struct CollectionRelease
    {
        void operator()(RtcDeviceCollection *collection) const;
    };
    using Collection = std::unique_ptr<RtcDeviceCollection, CollectionRelease>;
    // A heap cell for an engine interface; it may hold none.
    template<class Interface> struct Holder
    {
        Interface *device = nullptr;
    };

    RtcAudioDeviceManager *audio() const { return m_audioHolder ? m_audioHolder->device : nullptr; }
    RtcVideoDeviceManager *video() const { return m_videoHolder ? m_videoHolder->device : nullptr; }

    RtcEngine *m_engine = nullptr;
    std::unique_ptr<Holder<RtcAudioDeviceManager>> m_audioHolder;
    Collection m_recordingCollection;
    Collection m_playbackCollection;
    std::unique_ptr<Holder<RtcVideoDeviceManager>> m_videoHolder;
    Collection m_videoCollection;
    FilePlayoutControl *m_filePlayout = nullptr;
};
