#pragma once

#include "fakertcengine.h"
#include "videoenginebase.h"

#include <QStringList>

// The controller as the dialog sees it, over the fake engine.
class FakeVideoEngine : public VideoEngineBase
{
public:
    FakeVideoEngine()
    {
        RtcEngineContext context;
        context.appId = "0123456789abcdef0123456789abcdef";
        rtc.initialize(context);
    }
    RtcEngine *rtcEngine() const override { return &rtc; }
    void setMirror(bool on) override
    {
        m_mirror = on;
        calls << QStringLiteral("setMirror %1").arg(on);
    }
    void startPreview() override { calls << "startPreview"; }
    void stopPreview() override { calls << "stopPreview"; }

    mutable FakeRtcEngine rtc;
    QStringList calls;
};
