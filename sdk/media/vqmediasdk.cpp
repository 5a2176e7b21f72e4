/*
 * Forwards the public calls of the library to the objects that do the work: most go to the private
 * facade d, server address and speed test calls to the helper's servers, and a few to the helper,
 * the HTTP client or the device class. The one instance is built at the first getInstance call,
 * which gathers the process-wide parts the private class works with. initSdk starts the engine
 * set-up, and isInitFinished tells when the helper is done with it.
 */
#include "vqmediasdk/vqmediasdk.h"

#include "http/httpclient.h"
#include "mediasignalling.h"
#include "sdkconfig.h"
#include "services/sdkservices.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqmediamonitors.h"
#include "vqmediasdkprivate.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/zorvilog.h"

namespace zorvi {

// Lives until the library is unloaded: the engine and the signalling SDK may
// still call into it while other statics go away.
VqMediaSdk &VqMediaSdk::getInstance()
{
    // The first call builds the object, and the language makes other threads wait until it is
    // there. What is kept is a plain pointer, so no destructor runs at exit.
    static VqMediaSdk *instance = new VqMediaSdk();
    return *instance;
}

VqMediaSdk::VqMediaSdk()
    : d(new VqMediaSdkPrivate({signallingOfProcess(), VqMediaHelper::getInstance(), VqMediaBridge::instance(),
                               VqMediaLog::instance(), sdkServices().diagnostics(), monitorsOfProcess(),
                               streamThreadsOfProcess(), sdkConfig()}))
{ }

VqMediaSdk::~VqMediaSdk() = default;

void VqMediaSdk::setUseSdkHttps(bool useHttps)
{
    HttpClient::setUseHttps(useHttps);
}

void VqMediaSdk::setServerAddr(const std::string &address)
{
    VqMediaHelper::getInstance().servers().setServerAddr(address);
}

void VqMediaSdk::setFullServerAddr(const std::string &url)
{
    VqMediaHelper::getInstance().servers().setFullServerAddr(url);
}

void VqMediaSdk::setMediaAddrList(const std::list<std::string> &publish, const std::list<std::string> &play)
{
    VqMediaHelper::getInstance().servers().setMediaAddrList(publish, play);
}

void VqMediaSdk::setCustomRecordeUrl(const std::string &url)
{
    // Read when a recording request is made, so set it before startRecorde.
    d->setCustomRecordeUrl(url);
}

void VqMediaSdk::initSdk(const std::string &nameSpace)
{
    // Done before d->initSdk, which hands the rest of the start to a worker thread and returns.
    ZorviLog::getInstance().setNameSpace(nameSpace);
    d->initSdk(nameSpace);
}

bool VqMediaSdk::isInitFinished()
{
    // Can turn true before listeners get the version report, because the start-up worker polls
    // this same flag and then still waits a settling time.
    return VqMediaHelper::getInstance().isInitFinished();
}

std::string VqMediaSdk::getVersion()
{
    return VqMediaHelper::getVersion();
}

// The listener stays the caller's and is held by pointer. Null and a second add of the same
// pointer are ignored.
void VqMediaSdk::addMediaListener(VqMediaListener *listener)
{
    d->addMediaListener(listener);
}

void VqMediaSdk::removeMediaListener(VqMediaListener *listener)
{
    d->removeMediaListener(listener);
}

bool VqMediaSdk::isNetworkConnected()
{
    return d->isNetworkConnected();
}

std::vector<VqDeviceInfo> VqMediaSdk::getCameraList()
{
    return VqDeviceInfo::getCameraList();
}

std::vector<VqDeviceInfo> VqMediaSdk::getMicList()
{
    return VqDeviceInfo::getMicList();
}

std::vector<VqDeviceInfo> VqMediaSdk::getSoundList()
{
    return VqDeviceInfo::getSoundList();
}

VqDeviceInfo VqMediaSdk::getUserMic(const std::string &)
{
    // The id is ignored: the helper's current microphone is the answer for each user.
    return VqMediaHelper::getInstance().currentMic();
}

void VqMediaSdk::changeCamera(const std::string &mediaId, const VqDeviceInfo &device)
{
    d->changeCamera(mediaId, device);
}

void VqMediaSdk::changeMic(const VqDeviceInfo &device)
{
    // Posted as a job; it reaches the publications present when the job runs.
    d->changeMic(device);
}

void VqMediaSdk::changeSound(const VqDeviceInfo &device)
{
    d->changeSound(device);
}

bool VqMediaSdk::startMicTest(const VqDeviceInfo &device)
{
    // False when the device did not open. A microphone test already running is closed first, so
    // there is at most one.
    return d->startMicTest(device);
}

void VqMediaSdk::stopMicTest()
{
    d->stopMicTest();
}

bool VqMediaSdk::isStartedMicTest()
{
    return d->isStartedMicTest();
}

bool VqMediaSdk::startSoundTest(const VqDeviceInfo &device, const std::string &audioFile)
{
    return d->startSoundTest(device, audioFile);
}

void VqMediaSdk::stopSoundTest()
{
    d->stopSoundTest();
}

bool VqMediaSdk::isStartedSoundTest()
{
    return d->isStartedSoundTest();
}

std::string VqMediaSdk::startLocaleCamera(const VqMediaProfile &profile)
{
    // The id comes back without waiting for the camera to open, so having one does not mean the
    // preview succeeded.
    return d->startLocaleCamera(profile);
}

void VqMediaSdk::stopLocaleCamera(const std::string &previewId)
{
    // An id that is unknown, already stopped or left from a failed preview is ignored.
    d->stopLocaleCamera(previewId);
}

bool VqMediaSdk::isCanPublish()
{
    return d->isCanPublish();
}

std::string VqMediaSdk::getMediaId()
{
    return d->getMediaId();
}

std::string VqMediaSdk::startPublish(const VqMediaProfile &profile)
{
    return d->startPublish(profile);
}

void VqMediaSdk::stopPublish(const std::string &mediaId)
{
    d->stopPublish(mediaId);
}

bool VqMediaSdk::isPublishing(const std::string &id)
{
    return d->isPublishing(id);
}

bool VqMediaSdk::isVideoSend(const std::string &mediaId)
{
    return d->isVideoSend(mediaId);
}

void VqMediaSdk::reconfigPublishVideo(const std::string &mediaId, const VqMediaProfile &profile)
{
    d->reconfigPublishVideo(mediaId, profile);
}

void VqMediaSdk::setYuvData(const std::string &mediaId, unsigned char *data, int width, int height)
{
    d->setYuvData(mediaId, data, width, height);
}

Stream VqMediaSdk::getStreamInfo(const std::string &streamId)
{
    return d->getStreamInfo(streamId);
}

std::string VqMediaSdk::getPublishRtmp(const std::string &mediaId)
{
    return d->getPublishRtmp(mediaId);
}

void VqMediaSdk::getPublishRtmpAddr(std::string &server, std::string &stream, const std::string &mediaId)
{
    d->getPublishRtmpAddr(server, stream, mediaId);
}

void VqMediaSdk::startPlay(const std::string &streamId, const VqMediaProfile &profile)
{
    d->startPlay(streamId, profile);
}

void VqMediaSdk::stopPlay(const std::string &streamId)
{
    d->stopPlay(streamId);
}

void VqMediaSdk::stopAllPlay()
{
    d->stopAllPlay();
}

bool VqMediaSdk::isStopAll()
{
    return d->isStopAll();
}

bool VqMediaSdk::isStopAllFinished()
{
    return d->isStopAllFinished();
}

bool VqMediaSdk::isPlaying(const std::string &streamId)
{
    return d->isPlaying(streamId);
}

bool VqMediaSdk::isPlayingByUserId(const std::string &userId)
{
    return d->isPlayingByUserId(userId);
}

void VqMediaSdk::enablePlaySound(const std::string &streamId, bool enable)
{
    d->enablePlaySound(streamId, enable);
}

void VqMediaSdk::setSendAudio(const std::string &mediaId, bool send)
{
    d->setSendAudio(mediaId, send);
}

void VqMediaSdk::setSendVideo(const std::string &mediaId, bool send)
{
    d->setSendVideo(mediaId, send);
}

void VqMediaSdk::setMicMute(const std::string &mediaId, bool mute, bool system)
{
    d->setMicMute(mediaId, mute, system);
}

void VqMediaSdk::setPcmCapture(const std::string &mediaId, bool external)
{
    d->setPcmCapture(mediaId, external);
}

void VqMediaSdk::setPublishCaputrueSound(const std::string &mediaId, bool capture)
{
    d->setPublishCaputrueSound(mediaId, capture);
}

void VqMediaSdk::setPcmVolume(int volume)
{
    VqMediaHelper::getInstance().setPcmVolume(volume);
}

// The helper takes the two values the other way round.
int VqMediaSdk::putPcmToMix(unsigned char *pcm, int length, int a, int b, int)
{
    // The last int has no use here. putPcmToMix(pcm, 640, 1, 2, 0) reaches the helper as (2, 1,
    // pcm, 640); both values are int, so a mix-up would still compile.
    return VqMediaHelper::getInstance().putPcmToMix(b, a, pcm, length);
}

void VqMediaSdk::startRtmp(const std::string &streamId, const std::string &extraJson)
{
    // Goes straight to the signalling on the calling thread, unlike the device changes and
    // previews, which are posted as jobs.
    d->startRtmp(streamId, extraJson);
}

void VqMediaSdk::updateRtmp(const std::string &streamId, const std::string &extraJson)
{
    d->updateRtmp(streamId, extraJson);
}

void VqMediaSdk::stopRtmp(const std::string &streamId)
{
    d->stopRtmp(streamId);
}

void VqMediaSdk::startRecorde(const std::string &mediaId)
{
    d->startRecorde(mediaId);
}

void VqMediaSdk::stopRecorde(const std::string &mediaId)
{
    d->stopRecorde(mediaId);
}

void VqMediaSdk::startSpead()
{
    // Loss and round-trip time reach the listeners later through mediaSpeedFinished;
    // isSpeedFinished can be polled meanwhile.
    VqMediaHelper::getInstance().servers().startSpead();
}

void VqMediaSdk::stopSpead()
{
    VqMediaHelper::getInstance().servers().stopSpead();
}

bool VqMediaSdk::isSpeedFinished()
{
    return VqMediaHelper::getInstance().servers().isSpeedFinished();
}

} // namespace zorvi
