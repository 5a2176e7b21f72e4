#pragma once

// The RTC engine controller as the lobby's device dialogs see it, over the
// platform's fake engine, with what they ask of it written down.

#include "fakertcengine.h"
#include "fileplayoutcontrol.h"
#include "i420buffer.h"
#include "testpattern.h"
#include "videoenginebase.h"

#include <QByteArray>
#include <QComboBox>
#include <QList>
#include <QStringList>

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
    void startSpeedTest(bool isContinuous) override { calls << QStringLiteral("startSpeedTest %1").arg(isContinuous); }
    void stopSpeedTest() override { calls << "stopSpeedTest"; }

    // Plugs devices into the engine, each: kind ("cam", "mic", "spk"), id, name.
    void plug(const QList<QStringList> &devices)
    {
        for (const QStringList &device : devices) {
            const FakeRtcDeviceKind kind = device[0] == "cam" ? FakeRtcDeviceKind::Camera
                : device[0] == "mic"                          ? FakeRtcDeviceKind::Recording
                                                              : FakeRtcDeviceKind::Playback;
            rtc.plugDevice(kind, device[1].toStdString(), device[2].toStdString());
        }
    }

    // The engine's calls of that name, each as "name arg1 arg2 ...".
    QStringList engineCalls(const std::string &name) const
    {
        QStringList found;
        for (const std::string &text : rtc.callTexts(name))
            found << QString::fromStdString(text);
        return found;
    }

    mutable FakeRtcEngine rtc;
    QStringList calls;
};

// The texts a box lists, in order.
inline QStringList comboItems(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Where a sound file is played within a running class.
class NotedPlayout : public FilePlayoutControl
{
public:
    QStringList calls;
    void startFilePlayout(const QByteArray &filePath) override { calls << "start " + QString::fromUtf8(filePath); }
    void stopFilePlayout() override { calls << "stop"; }
};

// A camera frame of the engine's test pattern, as tightly packed planar YUV 4:2:0.
inline QByteArray patternFrame(int width, int height)
{
    capture::I420Buffer buffer(width, height);
    capture::drawTestPattern(buffer, 7);
    return QByteArray(reinterpret_cast<const char *>(buffer.dataY()), width * height)
        + QByteArray(reinterpret_cast<const char *>(buffer.dataU()), width * height / 4)
        + QByteArray(reinterpret_cast<const char *>(buffer.dataV()), width * height / 4);
}
