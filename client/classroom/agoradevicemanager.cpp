#include "agoradevicemanager.h"

#include "fileplayoutcontrol.h"
#include "log/tavrolog.h"
#include "rtcengine.h"

#include <QDebug>

namespace {

constexpr int kTestIndicationIntervalMs = 200;

// A device buffer's text, read no further than the buffer even when the
// engine left it unterminated.
QString fromBuffer(const char *buffer)
{
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, kRtcDeviceBufferSize)));
}

// Fills name and id from device index; false, leaving both, on an engine error.
bool readDevice(RtcDeviceCollection &collection, int index, QString &deviceName, QString &deviceId)
{
    char name[kRtcDeviceBufferSize] = {};
    char id[kRtcDeviceBufferSize] = {};
    if (collection.getDevice(index, name, id) != RtcOk)
        return false;
    deviceName = fromBuffer(name);
    deviceId = fromBuffer(id);
    return true;
}

} // namespace

void AgoraDeviceManager::CollectionRelease::operator()(RtcDeviceCollection *collection) const
{
    collection->release();
}

AgoraDeviceManager *AgoraDeviceManager::instance()
{
    static AgoraDeviceManager manager;
    return &manager;
}

AgoraDeviceManager::AgoraDeviceManager(QObject *parent)
    : DeviceManagerBase(parent)
{ }

// The collections are released; the device interfaces belong to the engine
// and are only forgotten.
AgoraDeviceManager::~AgoraDeviceManager() = default;

void AgoraDeviceManager::Create(RtcEngine *engine)
{
    m_recordingCollection.reset();
    m_playbackCollection.reset();
    m_videoCollection.reset();
    m_engine = engine;

    if (!m_audioHolder) {
        m_audioHolder = std::make_unique<Holder<RtcAudioDeviceManager>>();
        if (engine)
            rtcQueryInterface(*engine, RtcInterfaceId::AudioDeviceManager, &m_audioHolder->device);
    }
    if (RtcAudioDeviceManager *device = audio()) {
        m_playbackCollection.reset(device->enumeratePlaybackDevices());
        m_recordingCollection.reset(device->enumerateRecordingDevices());
        if (!m_playbackCollection && !m_recordingCollection) {
            TLOG_ERROR(QStringLiteral("get Audio collection error"));
            m_audioHolder.reset(); // the next Create asks the engine again
        }
    } else {
        TLOG_ERROR(QStringLiteral("get AudioDeviceManager error:null"));
    }

    if (!m_videoHolder) {
        m_videoHolder = std::make_unique<Holder<RtcVideoDeviceManager>>();
        if (engine)
            rtcQueryInterface(*engine, RtcInterfaceId::VideoDeviceManager, &m_videoHolder->device);
    }
    if (RtcVideoDeviceManager *device = video()) {
        m_videoCollection.reset(device->enumerateVideoDevices());
        if (!m_videoCollection) {
            TLOG_ERROR(QStringLiteral("get Video collection error"));
            device->release();
            m_videoHolder.reset();
        }
    } else {
        TLOG_ERROR(QStringLiteral("get VideoDeviceManager error:null"));
    }
}

bool AgoraDeviceManager::SetCurrentAudioInput(const QString &id)
{
    qDebug() << "SetCurrentAudioInput";
    RtcAudioDeviceManager *device = audio();
    if (!device) {
        TLOG_WARN(QStringLiteral("SetCurrentAudioInput error"));
        return false;
    }
    const int result = device->setRecordingDevice(id.toUtf8().constData());
    if (result != RtcOk)
        TLOG_WARN(QStringLiteral("SetCurrentAudioInput error:%1").arg(result));
    else
        TLOG_WARN(QStringLiteral("SetCurrentAudioInput success"));
    return result == RtcOk;
}

bool AgoraDeviceManager::SetCurrentAudioOutput(const QString &id)
{
    qDebug() << "SetCurrentAudioOutput";
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return false;
    const int result = device->setPlaybackDevice(id.toUtf8().constData());
    if (result != RtcOk)
        TLOG_WARN(QStringLiteral("SetCurrentAudioOutput error:%1").arg(result));
    else
        TLOG_WARN(QStringLiteral("SetCurrentAudioOutput success"));
    return result == RtcOk;
}

bool AgoraDeviceManager::SetCurrentVideo(const QString &id)
{
    qDebug() << "SetCurrentVideo";
    RtcVideoDeviceManager *device = video();
    if (!device)
        return false;
    const int result = device->setDevice(id.toUtf8().constData());
    if (result != RtcOk)
        TLOG_WARN(QStringLiteral("SetCurrentVideo error:%1").arg(result));
    else
        TLOG_WARN(QStringLiteral("SetCurrentVideo success"));
    return result == RtcOk;
}

int AgoraDeviceManager::GetAudioInputCount()
{
    if (!m_recordingCollection) {
        TLOG_WARN(QStringLiteral("AudioInCollection is null"));
        return 0;
    }
    const int count = m_recordingCollection->getCount();
    TLOG_WARN(QStringLiteral("getCount:%1").arg(count));
    return count;
}

void AgoraDeviceManager::GetAudioInputByIndex(int index, QString &deviceName, QString &deviceId)
{
    // Only the upper bound is checked here: the engine refuses a negative index.
    if (index >= GetAudioInputCount() || !m_recordingCollection)
        return;
    if (!readDevice(*m_recordingCollection, index, deviceName, deviceId)) {
        TLOG_WARN(QStringLiteral("get audio input error"));
        return;
    }
    TLOG_WARN(QStringLiteral("get audio input devicename:%1, deviceID:%2").arg(deviceName, deviceId));
}

QString AgoraDeviceManager::GetCurrentAudioInputID()
{
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return QString();
    char id[kRtcDeviceBufferSize] = {};
    device->getRecordingDevice(id);
    const QString current = fromBuffer(id);
    TLOG_WARN(QStringLiteral("getRecordingDevice:%1").arg(current));
    return current;
}

void AgoraDeviceManager::TestAudioInput()
{
    qDebug() << "TestAudioInput";
    if (RtcAudioDeviceManager *device = audio(); device && m_engine)
        device->startRecordingDeviceTest(kTestIndicationIntervalMs);
}

void AgoraDeviceManager::StopAudioInput()
{
    qDebug() << "StopAudioInput";
    if (RtcAudioDeviceManager *device = audio())
        device->stopRecordingDeviceTest();
}

int AgoraDeviceManager::GetAudioInputVolume()
{
    int volume = 0;
    if (RtcAudioDeviceManager *device = audio())
        device->getRecordingDeviceVolume(&volume);
    return volume;
}

void AgoraDeviceManager::SetAudioInputVolume(int volume)
{
    if (RtcAudioDeviceManager *device = audio())
        device->setRecordingDeviceVolume(volume);
}

int AgoraDeviceManager::GetAudioOutputCount()
{
    if (!m_playbackCollection) {
        TLOG_WARN(QStringLiteral("GetAudioOutputCount Collection is null"));
        return 0;
    }
    const int count = m_playbackCollection->getCount();
    TLOG_WARN(QStringLiteral("getCount:%1").arg(count));
    return count;
}

void AgoraDeviceManager::GetAudioOutputByIndex(int index, QString &deviceName, QString &deviceId)
{
    if (index >= GetAudioOutputCount() || !m_playbackCollection)
        return;
    if (!readDevice(*m_playbackCollection, index, deviceName, deviceId)) {
        TLOG_WARN(QStringLiteral("GetAudioOutputByIndex error"));
        return;
    }
    TLOG_WARN(QStringLiteral("GetAudioOutputByIndex deviceName:%1, deviceID:%2").arg(deviceName, deviceId));
}

QString AgoraDeviceManager::GetCurrentAudioOutputID()
{
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return QString();
    char id[kRtcDeviceBufferSize] = {};
    device->getPlaybackDevice(id);
    const QString current = fromBuffer(id);
    TLOG_WARN(QStringLiteral("GetCurrentAudioOutputID:%1").arg(current));
    return current;
}

void AgoraDeviceManager::TestAudioOutput(const QString &filePath, bool viaFilePlayout)
{
    qDebug() << "TestAudioOutput";
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return;
    if (!viaFilePlayout) {
        device->startPlaybackDeviceTest(filePath.toUtf8().constData());
        return;
    }
    if (m_filePlayout)
        m_filePlayout->startFilePlayout(filePath.toUtf8());
    else
        TLOG_WARN(QStringLiteral("no file playout to play %1 with").arg(filePath));
}

void AgoraDeviceManager::StopAudioOutput(bool viaFilePlayout)
{
    qDebug() << "StopAudioOutput";
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return;
    if (!viaFilePlayout)
        device->stopPlaybackDeviceTest();
    else if (m_filePlayout)
        m_filePlayout->stopFilePlayout();
}

int AgoraDeviceManager::GetAudioOutputVolume()
{
    int volume = 0;
    if (RtcAudioDeviceManager *device = audio())
        device->getPlaybackDeviceVolume(&volume);
    return volume;
}

void AgoraDeviceManager::SetAudioOutputVolume(int volume)
{
    if (RtcAudioDeviceManager *device = audio())
        device->setPlaybackDeviceVolume(volume);
}

int AgoraDeviceManager::GetVideoCount()
{
    if (!m_videoCollection) {
        TLOG_WARN(QStringLiteral("GetVideoCount collection is null"));
        return 0;
    }
    const int count = m_videoCollection->getCount();
    TLOG_WARN(QStringLiteral("getCount:%1").arg(count));
    return count;
}

void AgoraDeviceManager::GetVideoByIndex(int index, QString &deviceName, QString &deviceId)
{
    if (index >= GetVideoCount() || !m_videoCollection)
        return;
    if (!readDevice(*m_videoCollection, index, deviceName, deviceId)) {
        TLOG_WARN(QStringLiteral("GetVideoByIndex error"));
        return;
    }
    TLOG_WARN(QStringLiteral("deviceName:%1, deviceID:%2").arg(deviceName, deviceId));
}

QString AgoraDeviceManager::GetCurrentVideoID()
{
    RtcVideoDeviceManager *device = video();
    if (!device)
        return QString();
    char id[kRtcDeviceBufferSize] = {};
    device->getDevice(id);
    const QString current = fromBuffer(id);
    TLOG_WARN(QStringLiteral("GetCurrentVideoID:%1").arg(current));
    return current;
}
