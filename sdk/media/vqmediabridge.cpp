/*
 * Passes the media engine's events on to the registered listeners and fills the engine's picture
 * requests from the source registered for the handle. Events go through forward(), which calls the
 * listeners one after another under the list lock; picture requests use a lock of their own, so
 * they do not wait for listeners. Both paths check the stop flag before locking and again once
 * they hold the lock. Listeners and sources are borrowed pointers, so their owners must remove
 * them before they go.
 */
#include "vqmediabridge.h"

#include <algorithm>
#include <string>

namespace zorvi {

VqMediaBridge &VqMediaBridge::instance()
{
    static VqMediaBridge bridge;
    return bridge;
}

VqMediaBridge::~VqMediaBridge()
{
    // Set before either lock is taken, so events that arrive from now on return at once instead of
    // queueing for a lock.
    m_stopped = true;
    {
        // Waits for an event being passed on; later ones see the flag.
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_listeners.clear();
    }
    // The list lock is already released here, so the two locks are not held together; taking this
    // one waits for a picture still being copied.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_frameSources.clear();
}

void VqMediaBridge::addListener(VqAveListener *listener)
{
    if (m_stopped || !listener)
        return;
    std::lock_guard<std::mutex> lock(m_listMutex);
    // Adding a listener twice would deliver each event to it twice. New ones go to the end, which
    // keeps the calling order.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VqMediaBridge::removeListener(VqAveListener *listener)
{
    if (m_stopped || !listener)
        return;
    // Waits for an event being passed on, so once this returns on a running bridge the listener is
    // no longer called and may be destroyed.
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_listeners.remove(listener);
}

void VqMediaBridge::setFrameSource(int handle, VqFrameSource *source)
{
    if (m_stopped)
        return;
    // Also waits for a copy in progress, so a source that was removed or replaced is no longer
    // read once this returns.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (source)
        m_frameSources[handle] = source;
    else
        m_frameSources.erase(handle);
}

void VqMediaBridge::removeFrameSource(int handle)
{
    setFrameSource(handle, nullptr);
}

// Runs the given call on each listener in the engine's calling thread, so a slow listener holds up
// the engine and every other event.
template<class Event> void VqMediaBridge::forward(Event event)
{
    if (m_stopped)
        return;
    std::lock_guard<std::mutex> lock(m_listMutex);
    // The destructor may have set the flag while this event waited for the lock.
    if (m_stopped)
        return;
    // The lock is still held and std::mutex is not recursive: a listener that added or removed one
    // from here would lock it twice.
    for (VqAveListener *listener : m_listeners)
        event(*listener);
}

void VqMediaBridge::OnAvePlayDisconnect(int type, unsigned vid, unsigned aid)
{
    // The listener's event is spelled differently from the engine's, here and in the publish event
    // below.
    forward([&](VqAveListener &l) { l.OnAvePlayDisconnetEvent(type, vid, aid); });
}

void VqMediaBridge::OnAvePublishDisconnect(int type, unsigned vid, unsigned aid)
{
    forward([&](VqAveListener &l) { l.OnAvePublishDisconnetEvent(type, vid, aid); });
}

void VqMediaBridge::OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height)
{
    forward([&](VqAveListener &l) { l.OnAveLocalVideoFrame(data, length, handle, width, height); });
}

// Not passed on: listeners have no event for sent frames.
void VqMediaBridge::OnAveSentVideoFrame(unsigned char *, int, int, int, int) { }

void VqMediaBridge::OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height)
{
    forward([&](VqAveListener &l) { l.OnAveRemoteVideoFrame(data, length, handle, width, height); });
}

void VqMediaBridge::OnAveExternalVideoFrameRequest(unsigned char *buffer, int *length, int handle, int *width,
                                                   int *height)
{
    // With a pointer missing or the bridge stopped, the outputs keep whatever the caller put
    // there. Past this check they are zeroed first, so each later early return reports no picture.
    if (m_stopped || !buffer || !length || !width || !height)
        return;
    *width = 0;
    *height = 0;
    *length = 0;
    // Held through the copy, so the source cannot be unregistered while its picture is being read.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (m_stopped)
        return;
    auto found = m_frameSources.find(handle);
    if (found == m_frameSources.end())
        return;
    // The engine's buffer holds one picture of the largest size.
    int frameWidth = 0;
    int frameHeight = 0;
    // The sizes go into local variables, so the engine's outputs change only after a complete
    // copy.
    const size_t bytes = found->second->copyFrame(buffer, kAveMaxExternalFrameBytes, frameWidth, frameHeight);
    if (bytes == 0)
        return;
    *width = frameWidth;
    *height = frameHeight;
    *length = int(bytes);
}

void VqMediaBridge::OnAveLocalPcm(unsigned char *data, int length, int sampleRate, int channels)
{
    forward([&](VqAveListener &l) { l.OnAveLocalPcm(data, length, sampleRate, channels); });
}

void VqMediaBridge::OnAveRemotePcm(unsigned char *data, int length, int sampleRate, int channels)
{
    forward([&](VqAveListener &l) { l.OnAveRemotePcm(data, length, sampleRate, channels); });
}

void VqMediaBridge::OnAveBandwidth(int upload, int download)
{
    forward([&](VqAveListener &l) { l.OnAveBandwidth(upload, download); });
}

void VqMediaBridge::OnAveRoundTrip(int handle, int milliseconds)
{
    forward([&](VqAveListener &l) { l.OnAveRoundTrip(handle, milliseconds); });
}

void VqMediaBridge::OnAveAlarm(int level, int type, const char *text, int length)
{
    // The text is taken by its length: the engine does not terminate it.
    if (m_stopped || length < 0 || length > kMaxAlarmBytes || (!text && length > 0))
        return;
    // Copied once, before the list lock is taken, and shared by the listeners. A null text of
    // length 0 still goes out as an empty alarm, and a text of exactly 4096 bytes is passed on
    // whole.
    const std::string alarm(text ? text : "", size_t(length));
    forward([&](VqAveListener &l) { l.OnAveAlarm(level, type, alarm); });
}

void VqMediaBridge::OnAveFramesDropped(int, int) { }

void VqMediaBridge::OnAveLinkState(int handle, int connected)
{
    forward([&](VqAveListener &l) { l.OnAveLinkState(handle, connected); });
}

void VqMediaBridge::OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected)
{
    forward([&](VqAveListener &l) { l.OnAveStreamStatus(streamNumber, packets, lossPercent, kbps, connected); });
}

void VqMediaBridge::OnAveMicLevel(int level)
{
    forward([&](VqAveListener &l) { l.OnAveMicLevel(level); });
}

void VqMediaBridge::OnAveRemoteVolume(int handle, int level)
{
    forward([&](VqAveListener &l) { l.OnAveRemoteVolume(handle, level); });
}

void VqMediaBridge::OnAveVideoSize(int streamNumber, int width, int height, int fps)
{
    forward([&](VqAveListener &l) { l.OnAveVideoSize(streamNumber, width, height, fps); });
}

// Ends here like OnAveFramesDropped(): the listener interface has no matching event.
void VqMediaBridge::OnAveFirstRemoteFrame(int, int, int) { }

void VqMediaBridge::OnAveEchoStats(int handle, int erl, int erle, int rerl, int anlp)
{
    forward([&](VqAveListener &l) { l.OnAveEchoStats(handle, erl, erle, rerl, anlp); });
}

// Reaches listeners as AudioDeviceError(), the one event there without the usual prefix.
void VqMediaBridge::OnAveAudioDeviceError(int code)
{
    forward([&](VqAveListener &l) { l.AudioDeviceError(code); });
}

} // namespace zorvi
