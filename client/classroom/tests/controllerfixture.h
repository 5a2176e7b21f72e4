#pragma once

// One RTC engine controller as a lesson's client has it, over the fake
// engine, an adapter on the fake signalling bus and the admin platform played
// by a test HTTP server; a second adapter on the bus plays the peer.

#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "commandadapteragora.h"
#include "commandsubject.h"
#include "fakertcengine.h"
#include "fakesignallingbus.h"
#include "lessonrecorder.h"
#include "peerlog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testhttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>
#include <memory>

// A recorder that notes its calls.
class NotingRecorder : public LessonRecorder
{
public:
    QStringList calls;

    void config(const QString &roomID, const QString &videoPath, int desktopID, int x, int y, int width, int height,
                int outputWidth, int outputHeight, int fps, const QString &micId, const QString &speakerId) override
    {
        calls << QStringLiteral("config %1 %2 %3 %4,%5 %6x%7 %8x%9 %10 %11 %12")
                     .arg(roomID, videoPath)
                     .arg(desktopID)
                     .arg(x)
                     .arg(y)
                     .arg(width)
                     .arg(height)
                     .arg(outputWidth)
                     .arg(outputHeight)
                     .arg(fps)
                     .arg(micId, speakerId);
    }
    bool startRecord() override
    {
        calls << QStringLiteral("start");
        return true;
    }
    void stopRecord() override { calls << QStringLiteral("stop"); }
};

// The admin platform's envelope around data.
inline TestHttpServer::Reply serviceReply(const QJsonValue &data)
{
    return TestHttpServer::Reply::json(
        QJsonDocument(QJsonObject {{QStringLiteral("code"), 100}, {QStringLiteral("data"), data}}).toJson());
}

inline QString adminPath(const QString &operation)
{
    return QStringLiteral("/durazud/service_admin_platform/") + operation;
}

constexpr quint32 kMappedUid = 900001;
constexpr quint32 kPeerUid = 900002;

class ControllerFixture
{
public:
    FakeSignallingBus bus;
    TestHttpServer server;
    SessionInfo session;
    FakeRtcEngine *engine = nullptr; // owned by the controller
    FakeSignallingService *signalling = nullptr; // owned by the adapter
    std::unique_ptr<CommandAdapterAgora> adapter;
    std::unique_ptr<CommandSubject> subject;
    std::unique_ptr<AgoraDeviceManager> devices;
    NotingRecorder recorder;
    std::unique_ptr<AgoraController> controller;
    // The peer in the same signalling channel.
    std::unique_ptr<CommandAdapterAgora> peer;
    std::unique_ptr<PeerLog> peerLog;

    using Adjustment = std::function<void(AgoraController::Collaborators &)>;

    // Settings must already point at the test's own folders.
    // withRoom false: no room was entered, the session holds no record.
    // adjust changes the controller's collaborators (its pauses and time
    // limits, say) before it is made.
    explicit ControllerFixture(int deviceSettleMs = 2000, bool withEngine = true, bool withRoom = true,
                               const Adjustment &adjust = {})
    {
        const QString settings = userSettingsFile();
        TestDataHome::useLocalService(settings, server.baseUrl());
        // Admin platform requests are signed: with a key of the test's own.
        writeSetting(settings, "Service", "appKey", "controller-test-key");
        if (withRoom) {
            auto *record = new SessionData;
            record->userId = "S20001";
            record->roomId = "R1001";
            record->role = SessionData::StudentRole;
            record->nickName = "Stu";
            record->gender = 1;
            session.setRoomData(record);
        }
        server.setReply(adminPath("getAgoraMapping"), serviceReply(QJsonObject {{"agoraId", qint64(kMappedUid)}}));
        server.setReply(adminPath("createSignalingToken"),
                        serviceReply(QJsonObject {{"token", "rtc-token-1"}, {"signalingToken", "sig-token-1"}}));

        auto service = bus.createService();
        signalling = service.get();
        adapter = std::make_unique<CommandAdapterAgora>(std::move(service), options());
        subject = std::make_unique<CommandSubject>(adapter.get());
        devices = std::make_unique<AgoraDeviceManager>();
        AgoraController::Collaborators collaborators;
        if (withEngine) {
            auto made = std::make_unique<FakeRtcEngine>();
            engine = made.get();
            auto holder = std::make_shared<std::unique_ptr<FakeRtcEngine>>(std::move(made));
            collaborators.createEngine = [holder] {
                return std::unique_ptr<RtcEngine>(holder->release());
            };
        }
        collaborators.appId = "0123456789abcdef0123456789abcdef";
        collaborators.subject = subject.get();
        collaborators.session = &session;
        collaborators.devices = devices.get();
        collaborators.recorder = &recorder;
        collaborators.deviceSettleMs = deviceSettleMs;
        if (adjust)
            adjust(collaborators);
        controller = std::make_unique<AgoraController>(std::move(collaborators));
    }

    ~ControllerFixture()
    {
        controller.reset();
        peer.reset();
        adapter.reset();
    }

    static CommandAdapterOptions options()
    {
        CommandAdapterOptions made;
        made.appId = "0123456789abcdef0123456789abcdef";
        return made;
    }

    // The peer logs in and joins the lesson's channel.
    bool addPeer()
    {
        peer = std::make_unique<CommandAdapterAgora>(bus.createService(), options());
        peerLog = std::make_unique<PeerLog>(peer.get());
        peer->login("T10001", "peer-token");
        if (!QTest::qWaitFor([&] { return peerLog->events.contains("loginSuccess"); }, 10000))
            return false;
        peer->joinChannel("R1001");
        return QTest::qWaitFor([&] { return peer->isJoined(); }, 10000);
    }

    // startAll up to the engine's join, which the fake then reports done.
    bool joinLesson()
    {
        const int joins = engine->callCount("joinChannel");
        // The result comes from the engine's thread; counted here, on the test's.
        QObject receiver;
        int results = 0;
        QObject::connect(controller.get(), &VideoEngineBase::sigStartAllResult, &receiver, [&] { ++results; });
        controller->startAll();
        if (!QTest::qWaitFor([&] { return engine->callCount("joinChannel") > joins; }, 10000))
            return false;
        engine->raise([](RtcEngineEventHandler &handler) { handler.onJoinChannelSuccess("R1001", kMappedUid, 5); });
        return QTest::qWaitFor([&] { return results > 0; }, 10000) && controller->ownUid() == kMappedUid;
    }

    // Engine calls of that name, each as "name arg1 arg2 ...".
    QStringList callsNamed(const std::string &name) const
    {
        QStringList found;
        for (const std::string &text : engine->callTexts(name))
            found << QString::fromStdString(text);
        return found;
    }
};
