/*
 * Turns the callbacks of an audio and a USB monitor into listener calls made on background
 * threads. A callback copies its arguments into a piece of work and returns, and the listener is
 * looked up only when that work runs. Starting and stopping audio is serialised by one lock and
 * console output by another. Shutting down stops the sources first and then drains the work.
 */
#include "vqdevicemonitor.h"

#include "pulseaudioendpointmonitor.h"
#include "udevusbdevicemonitor.h"
#include "windowsversion.h"

#include <iostream>

namespace zorvi {

VqDeviceMonitor &VqDeviceMonitor::instance()
{
    // Declared first, so they go after the monitor that uses them.
    static PulseAudioEndpointMonitor audio;
    static UdevUsbDeviceMonitor usb;
    static VqDeviceMonitor monitor(audio, usb, systemWindowsVersionIndex(), std::cout);
    return monitor;
}

VqDeviceMonitor::VqDeviceMonitor(AudioEndpointMonitor &audio, UsbDeviceMonitor &usb, int windowsVersion,
                                 std::ostream &console)
    : m_audio(audio)
    , m_usb(usb)
    , m_windowsVersion(windowsVersion)
    , m_console(console)
{
    // Callbacks may arrive from here on, before the constructor returns; the members they use are
    // already built.
    registerAudio();
    m_usbResult = m_usb.start([this](int code, const std::string &path) { onUsb(code, path); });
    if (m_usbResult < 0) {
        trace("device monitor: USB devices are not watched, their monitor did not start");
        m_usb.stop();
    }
}

VqDeviceMonitor::~VqDeviceMonitor()
{
    // The order matters: with both monitors stopped no new work is added, with the listener
    // cleared the remaining work finds none, and the last wait keeps that work from outliving the
    // members it uses.
    unregisterAudio();
    m_usb.stop();
    m_listener.set(nullptr);
    m_work.stopAndWait();
}

void VqDeviceMonitor::trace(const std::string &line)
{
    // Separate from the audio lock, which registerAudio() already holds when it traces; callbacks
    // trace as well.
    std::lock_guard<std::mutex> guard(m_consoleLock);
    m_console << line << std::endl;
}

VqDeviceMonitor::AudioResult VqDeviceMonitor::registerAudio()
{
    std::lock_guard<std::mutex> guard(m_audioLock);
    if (m_audioRunning)
        return AudioStarted;
    if (!windowsVersionHasEndpointNotifications(m_windowsVersion)) {
        trace("device monitor: audio endpoints are not watched on " + windowsVersionName(m_windowsVersion)
              + ", which cannot report them");
        return AudioSystemTooOld;
    }
    if (m_audio.start([this](int code, const std::string &id) { onAudio(code, id); }) != HotPlugMonitor::Started) {
        trace("device monitor: audio endpoints are not watched, their monitor did not start");
        return AudioStartFailed;
    }
    // Set only after a successful start, so a failed attempt can be repeated and unregisterAudio()
    // does not stop what never ran.
    m_audioRunning = true;
    trace("device monitor: watching audio endpoints");
    return AudioStarted;
}

void VqDeviceMonitor::unregisterAudio()
{
    std::lock_guard<std::mutex> guard(m_audioLock);
    if (!m_audioRunning)
        return;
    m_audio.stop();
    m_audioRunning = false;
    trace("device monitor: audio endpoints no longer watched");
}

void VqDeviceMonitor::onAudio(int code, const std::string &id)
{
    // Relies on the codes from HotPlugAdded to HotPlugDefaultRenderChanged being contiguous; codes
    // outside that range are dropped.
    if (code < HotPlugAdded || code > HotPlugDefaultRenderChanged)
        return;
    m_work.startThread([this, code, id] {
        m_listener.call([&](VqHotListener &listener) {
            if (code == HotPlugAdded || code == HotPlugRemoved)
                listener.updateAudioStatus(code == HotPlugAdded, id);
            else
                listener.defaultDeviceChanged(code);
        });
    });
}

void VqDeviceMonitor::onUsb(int code, const std::string &path)
{
    // Written with no separator: code 1 and path /dev/video0 print as 1/dev/video0.
    trace(std::to_string(code) + path);
    m_work.startThread([this, code, path] {
        m_listener.call([&](VqHotListener &listener) { listener.updateCameraStatus(code == HotPlugAdded, path); });
    });
}

} // namespace zorvi
