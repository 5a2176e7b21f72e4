#include "agoradevicemanager.h"

#include "fileplayoutcontrol.h"
#include "log/tavrolog.h"
#include "rtcengine.h"

#include <QDebug>

#include <functional>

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

// "<AgoraDeviceManager::Function (line)> #" of the call site, as TLOG writes it:
// the helpers below log on behalf of the operation that called them.
#define HERE tavroLogPrefix(Q_FUNC_INFO, __LINE__)

void warn(const QString &where, const QString &text)
{
    TavroLog::instance()->writeLog(where + text, LogWarning);
}

// What the engine lists and answers when all is well: information, not a warning.
void inform(const QString &where, const QString &text)
{
    TavroLog::instance()->writeLog(where + text, LogInfo);
}

// A kind's count: the collection's, or 0 with nullText logged without one.
int countOf(RtcDeviceCollection *collection, const QString &where, const QString &nullText)
{
    if (!collection) {
        warn(where, nullText);
        return 0;
    }
    const int count = collection->getCount();
    inform(where, QStringLiteral("getCount:%1").arg(count));
    return count;
}

// Fills name and id of device index when index is below count; the engine
// refuses a negative one. successText takes the name and the id.
void deviceAt(RtcDeviceCollection *collection, int count, int index, QString &deviceName, QString &deviceId,
              const QString &where, const QString &errorText, const QString &successText)
{
    if (index >= count || !collection)
        return;
    if (!readDevice(*collection, index, deviceName, deviceId)) {
        warn(where, errorText);
        return;
    }
    inform(where, successText.arg(deviceName, deviceId));
}

// The id the engine writes into a zeroed buffer, logged with text.
QString currentIdOf(const std::function<int(char *)> &get, const QString &where, const QString &text)
{
    char id[kRtcDeviceBufferSize] = {};
    get(id);
    const QString current = fromBuffer(id);
    inform(where, text.arg(current));
    return current;
}

// The engine's answer to a selection, logged as name + " error:<code>" or
// name + " success".
bool selected(int result, const QString &where, const QString &name)
{
    if (result != RtcOk)
        warn(where, QStringLiteral("%1 error:%2").arg(name).arg(result));
    else
        inform(where, name + QStringLiteral(" success"));
    return result == RtcOk;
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

void AgoraDeviceManager::unbind(RtcEngine *engine)
{
    if (!engine || engine != m_engine)
        return;
    m_recordingCollection.reset();
    m_playbackCollection.reset();
    m_videoCollection.reset();
    m_audioHolder.reset();
    m_videoHolder.reset();
    m_engine = nullptr;
}

bool AgoraDeviceManager::SetCurrentAudioInput(const QString &id)
{
    qDebug() << "SetCurrentAudioInput";
    RtcAudioDeviceManager *device = audio();
    if (!device) {
        TLOG_WARN(QStringLiteral("SetCurrentAudioInput error"));
        return false;
    }
    return selected(device->setRecordingDevice(id.toUtf8().constData()), HERE, QStringLiteral("SetCurrentAudioInput"));
}

bool AgoraDeviceManager::SetCurrentAudioOutput(const QString &id)
{
    qDebug() << "SetCurrentAudioOutput";
    RtcAudioDeviceManager *device = audio();
    return device
        && selected(device->setPlaybackDevice(id.toUtf8().constData()), HERE, QStringLiteral("SetCurrentAudioOutput"));
}

bool AgoraDeviceManager::SetCurrentVideo(const QString &id)
{
    qDebug() << "SetCurrentVideo";
    RtcVideoDeviceManager *device = video();
    return device && selected(device->setDevice(id.toUtf8().constData()), HERE, QStringLiteral("SetCurrentVideo"));
}

int AgoraDeviceManager::GetAudioInputCount()
{
    return countOf(m_recordingCollection.get(), HERE, QStringLiteral("AudioInCollection is null"));
}

void AgoraDeviceManager::GetAudioInputByIndex(int index, QString &deviceName, QString &deviceId)
{
    deviceAt(m_recordingCollection.get(), GetAudioInputCount(), index, deviceName, deviceId, HERE,
             QStringLiteral("get audio input error"), QStringLiteral("get audio input devicename:%1, deviceID:%2"));
}

QString AgoraDeviceManager::GetCurrentAudioInputID()
{
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return QString();
    return currentIdOf([device](char *id) { return device->getRecordingDevice(id); }, HERE,
                       QStringLiteral("getRecordingDevice:%1"));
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
    return countOf(m_playbackCollection.get(), HERE, QStringLiteral("GetAudioOutputCount Collection is null"));
}

void AgoraDeviceManager::GetAudioOutputByIndex(int index, QString &deviceName, QString &deviceId)
{
    deviceAt(m_playbackCollection.get(), GetAudioOutputCount(), index, deviceName, deviceId, HERE,
             QStringLiteral("GetAudioOutputByIndex error"),
             QStringLiteral("GetAudioOutputByIndex deviceName:%1, deviceID:%2"));
}

QString AgoraDeviceManager::GetCurrentAudioOutputID()
{
    RtcAudioDeviceManager *device = audio();
    if (!device)
        return QString();
    return currentIdOf([device](char *id) { return device->getPlaybackDevice(id); }, HERE,
                       QStringLiteral("GetCurrentAudioOutputID:%1"));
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
    return countOf(m_videoCollection.get(), HERE, QStringLiteral("GetVideoCount collection is null"));
}

void AgoraDeviceManager::GetVideoByIndex(int index, QString &deviceName, QString &deviceId)
{
    deviceAt(m_videoCollection.get(), GetVideoCount(), index, deviceName, deviceId, HERE,
             QStringLiteral("GetVideoByIndex error"), QStringLiteral("deviceName:%1, deviceID:%2"));
}

QString AgoraDeviceManager::GetCurrentVideoID()
{
    RtcVideoDeviceManager *device = video();
    if (!device)
        return QString();
    return currentIdOf([device](char *id) { return device->getDevice(id); }, HERE,
                       QStringLiteral("GetCurrentVideoID:%1"));
}
