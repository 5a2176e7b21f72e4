#pragma once

#include "fakebackend.h"
#include "registrydoubles.h"
#include "sdkdoubles.h"

#include "log/machineinfo.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "signal/signalmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// What a manager under test is built with: the registry filled with doubles
// (in a room, with a session), the fake back end as its HTTP host answering
// "errorcode" 0 on the given paths, and a signal manager whose transport
// records the frames it is given.
class ManagerFixture : public testing::Test
{
protected:
    static constexpr const char *token = "token-secret-1";

    void setUpNeighbours(const std::vector<const char *> &paths)
    {
        zorvi::sdkConfig().httpScheme = "http://";
        doubles.fill(registry);
        doubles.setSession("self", token);
        servers.setHttpHost("127.0.0.1");
        servers.setPorts(backend.port(), 0, 0);
        for (const char *path : paths)
            backend.setRoute(path, {200, R"({"errorcode":0})"});
        signals = std::make_unique<zorvi::SignalManager>(registry, diagnostics, machine, transports);
        signals->SetServerList({{"127.0.0.1", 9000}});
        signals->startService();
    }
    // The manager goes first: it may still use the signal manager.
    void tearDownNeighbours()
    {
        signals.reset();
        zorvi::sdkConfig() = zorvi::SdkConfig();
    }

    std::vector<std::string> framesSent()
    {
        auto record = transports.made().back();
        std::lock_guard<std::mutex> guard(record->lock);
        return record->sent;
    }

    zorvi::ManagerRegistry registry;
    sdktest::RegistryDoubles doubles;
    sdktest::FakeServerState servers;
    sdktest::FakeDiagnosticsLog diagnostics;
    zorvi::MachineInfo &machine = zorvi::MachineInfo::getInstance();
    sdktest::FakeTransportFactory transports;
    sdktest::FakeBackend backend;
    std::unique_ptr<zorvi::SignalManager> signals;
};
