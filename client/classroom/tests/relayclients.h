#pragma once

// Clients of a lesson as the program makes them: each a command adapter over
// the websocket signalling service, reaching the signalling relay of the
// local lesson services through the settings those wrote.

#include "commandadapteragora.h"
#include "lessonservices.h"
#include "peerlog.h"
#include "servicetestkit.h"
#include "signallingsettings.h"
#include "websocketsignallingservice.h"

#include <QtTest>

#include <memory>

struct RelayClient
{
    QString account;
    std::unique_ptr<CommandAdapterAgora> adapter;
    std::unique_ptr<PeerLog> log;
};

inline std::unique_ptr<RelayClient> makeRelayClient(const QString &account)
{
    auto made = std::make_unique<RelayClient>();
    made->account = account;
    made->adapter = std::make_unique<CommandAdapterAgora>(
        std::make_unique<WebSocketSignallingService>(SignallingSettings::relayUrl()),
        CommandAdapterOptions::fromSettings());
    made->log = std::make_unique<PeerLog>(made->adapter.get());
    return made;
}

// A fresh signalling token of the account for the room, as the back end gives it.
inline QString signallingToken(const LessonServices &services, const QString &room, const QString &account)
{
    nyHttpParams params;
    params.addText("channelName", room).addText("account", account).addText("uuidName", "1");
    const ServiceAnswer answer = askService(services.httpUrl() + "/durazud/service_admin_platform/createSignalingToken",
                                            RequestForm::Json, params);
    return textAt(answer.document, "signalingToken");
}

// Logs the client in with a fresh token; false when no login success comes.
inline bool logInClient(const LessonServices &services, const QString &room, RelayClient &client)
{
    const int logins = client.log->events.count("loginSuccess");
    client.adapter->login(client.account, signallingToken(services, room, client.account));
    return QTest::qWaitFor([&] { return client.log->events.count("loginSuccess") > logins; }, 10000);
}

// Logs the client in and joins the room's channel.
inline bool joinLesson(const LessonServices &services, const QString &room, RelayClient &client)
{
    if (!logInClient(services, room, client))
        return false;
    const int joins = client.log->events.count("joined");
    client.adapter->joinChannel(room);
    return QTest::qWaitFor([&] { return client.log->events.count("joined") > joins; }, 10000);
}
