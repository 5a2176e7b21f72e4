#pragma once

#include "listenerslot.h"
#include "util/backgroundwork.h"
#include "vqhotlistener.h"

#include <iosfwd>
#include <mutex>
#include <string>

class AudioEndpointMonitor;
class UsbDeviceMonitor;

namespace zorvi {

// The machine's audio endpoint and USB device changes, handed to one
// VqHotListener. Each change is handed over on a short thread of its own, so
// listeners may run at once and in any order, never on a monitor's thread.
class VqDeviceMonitor
{
public:
    enum AudioResult { AudioStarted = 0, AudioStartFailed = -1, AudioSystemTooOld = -2 };

    // The process's monitor, over the sound server and udev; the first use
    // starts it.
    static VqDeviceMonitor &instance();

    // Starts both monitors; a USB monitor that cannot start is stopped again.
    // Console lines go to console.
    VqDeviceMonitor(AudioEndpointMonitor &audio, UsbDeviceMonitor &usb, int windowsVersion, std::ostream &console);
    // Stops both monitors and waits for the changes being handed over.
    ~VqDeviceMonitor();
    VqDeviceMonitor(const VqDeviceMonitor &) = delete;
    VqDeviceMonitor &operator=(const VqDeviceMonitor &) = delete;

    // Starts the audio endpoint monitor once; later calls answer AudioStarted.
    AudioResult registerAudio();
    void unregisterAudio();
    int usbResult() const { return m_usbResult; }

    void setListener(VqHotListener *listener) { m_listener.set(listener); }
    // Waits for the changes already inside the listener.
    void clearListener() { m_listener.set(nullptr); }

private:
    void onAudio(int code, const std::string &id);
    void onUsb(int code, const std::string &path);
    void trace(const std::string &line);

    AudioEndpointMonitor &m_audio;
    UsbDeviceMonitor &m_usb;
    const int m_windowsVersion;
    std::ostream &m_console;
    std::mutex m_consoleLock;
    std::mutex m_audioLock; // the audio monitor's start and stop
    bool m_audioRunning = false;
    int m_usbResult = -1;
    ListenerSlot<VqHotListener> m_listener;
    BackgroundWork m_work;
};

} // namespace zorvi
