#pragma once

// Clients of one lesson on the fake signalling bus: each a command adapter
// over its own fake, with what it received recorded on the test's thread.

#include "commandadapteragora.h"
#include "fakesignallingbus.h"
#include "peerlog.h"
#include "testlog.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct Peer
{
    QString account;
    FakeSignallingService *fake = nullptr; // owned by the adapter
    std::unique_ptr<CommandAdapterAgora> adapter;
    std::unique_ptr<PeerLog> log;
};

class SignallingPeers
{
public:
    static constexpr auto kChannel = "room42";

    Peer &add(const QString &account, CommandAdapterOptions options = CommandAdapterOptions())
    {
        auto service = m_bus.createService();
        auto peer = std::make_unique<Peer>();
        peer->account = account;
        peer->fake = service.get();
        if (options.appId.isEmpty())
            options.appId = "0123456789abcdef0123456789abcdef";
        peer->adapter = std::make_unique<CommandAdapterAgora>(std::move(service), options);
        peer->log = std::make_unique<PeerLog>(peer->adapter.get());
        m_peers.push_back(std::move(peer));
        return *m_peers.back();
    }

    // Logs the peer in as its account and joins the lesson's channel.
    static bool join(Peer &peer)
    {
        const int logins = peer.log->events.count("loginSuccess");
        const int joins = peer.log->events.count("joined");
        peer.adapter->login(peer.account, peer.account + QStringLiteral("-token"));
        if (!QTest::qWaitFor([&] { return peer.log->events.count("loginSuccess") > logins; }, 10000))
            return false;
        peer.adapter->joinChannel(QString::fromLatin1(kChannel));
        return QTest::qWaitFor([&] { return peer.log->events.count("joined") > joins && peer.adapter->isJoined(); },
                               10000);
    }

    FakeSignallingBus &bus() { return m_bus; }

private:
    // Declared first: it outlives the fakes.
    FakeSignallingBus m_bus;
    std::vector<std::unique_ptr<Peer>> m_peers;
};
