/*
 * Gathers the user's Rtc settings into one value, with the device texts as they were entered and
 * the picture rate held within its range.
 */
#include "rtcdevicesettings.h"

#include "log/tavrolog.h"
#include "session/settings.h"

RtcDeviceSettings readRtcDeviceSettings()
{
    const QString group = QStringLiteral("Rtc");
    RtcDeviceSettings settings;
    settings.camera = userSettingText(group, QStringLiteral("camera"), QString());
    settings.microphone = userSettingText(group, QStringLiteral("microphone"), QString());
    const int maxFps = userSettingInt(group, QStringLiteral("maxFps"), RtcDeviceSettings::kMaxFps);
    // A value outside the range moves to the nearer end: 0 becomes 1 and 60 becomes 15.
    settings.maxFps = qBound(1, maxFps, RtcDeviceSettings::kMaxFps);
    if (settings.maxFps != maxFps)
        TLOG_WARN(QStringLiteral("Rtc maxFps %1 is outside 1..%2, using %3")
                      .arg(maxFps)
                      .arg(RtcDeviceSettings::kMaxFps)
                      .arg(settings.maxFps));
    return settings;
}
