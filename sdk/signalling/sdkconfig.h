#pragma once

#include <string>

namespace zorvi {

// The SDK's one configuration record: where its servers are reached and how
// long it waits. Hosts set it before initialising the SDK; tests shorten the
// intervals. Defaults are the product's values.
struct SdkConfig
{
    // Scheme of the signalling servers' HTTP API. Plain "http://" only when set.
    std::string httpScheme = "https://";
    // Certificate authorities to verify servers against; empty: the system's.
    std::string caFile;
    // Log lines also go to standard error.
    bool debugOutput = false;

    int requestTimeoutSec = 5;

    // TCP signalling transport.
    int connectTimeoutSec = 3;
    int connectPollMs = 5;
    int pollWaitMs = 100;
    int reconnectAfterLostMs = 100;
    int reconnectAfterFailMs = 500;
    int networkWaitMs = 100;
    int heartbeatIdleSec = 3;

    // Signal manager keep-alive.
    int packetMonitorMs = 10000;
    int keepTimerMs = 1000;
    int keepWatchdogMs = 6000;
    int keepTimeoutSec = 6;

    // Connection manager.
    int reconnectDelayMs = 500;
    int networkPollMs = 500;
};

// The process-wide record.
SdkConfig &sdkConfig();

} // namespace zorvi
