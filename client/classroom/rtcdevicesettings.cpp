#include "rtcdevicesettings.h"

#include "session/settings.h"

RtcDeviceSettings readRtcDeviceSettings()
{
    const QString group = QStringLiteral("Rtc");
    return {userSettingText(group, QStringLiteral("camera"), QString()),
            userSettingText(group, QStringLiteral("microphone"), QString())};
}
