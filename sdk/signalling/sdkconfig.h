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

    // TCP signalling transport. A connect still open after connectTimeoutMs
    // fails; a heartbeat goes out on an idle link once per heartbeatMs.
    int connectTimeoutMs = 4000;
    int connectPollMs = 5;
    int pollWaitMs = 100;
    int reconnectAfterLostMs = 100;
    int reconnectAfterFailMs = 500;
    int networkWaitMs = 100;
    int heartbeatMs = 4000;
    // The socket's send buffer in bytes; 0 leaves it to the system.
    int sendBufferBytes = 0;

    // Signal manager keep-alive: the send-queue monitor, the keep timer that
    // declares a link dead after keepSilenceMs without a frame, and the
    // watchdog a written heartbeat arms, which gives up on a link quiet for
    // keepQuietMs.
    int packetMonitorMs = 10000;
    int keepTimerMs = 1000;
    int keepSilenceMs = 7000;
    int keepWatchdogMs = 6000;
    int keepQuietMs = 6000;

    // Connection manager.
    int reconnectDelayMs = 500;
    int networkPollMs = 500;

    // Chat manager: chats of a sender not yet known wait for the sender's
    // record; a later chat asks for it again once the last request is this
    // old, and at most this many wait per sender (the oldest goes first).
    int chatSenderRetryMs = 10000;
    int chatPendingLimit = 100;

    // Remote calls: a failed request is tried again after this pause.
    int rpcRetryDelayMs = 1000;

    // Status entries and streams: a status push or update, or a stream
    // publish, whose transfer failed is tried again after this pause; media
    // ids are asked for at most once per mediaIdIntervalMs.
    int statusRetryDelayMs = 1000;
    int publishRetryDelayMs = 1000;
    int mediaIdIntervalMs = 1000;

    // The SDK's API: server selection and the log service, over HTTPS.
    std::string apiHost = "api.zorvi.example";
    // The one fallback API address, scheme included ("http://192.0.2.10:8080"),
    // tried after a failed server selection and by the media servers' fetch.
    // Empty: every attempt goes to the HTTPS host.
    std::string fallbackApiBase;
    // A second log-service URL, used after a failed upload. Empty: none.
    std::string fallbackLogUrl;
    // The key every publish and play names to the media server.
    std::string signallingKey = "vqsk";

    // Server discovery: the select request, the probes of private-range and
    // of other candidates, and the pause before a select is tried again.
    int selectTimeoutSec = 5;
    int intranetProbeTimeoutSec = 1;
    int internetProbeTimeoutSec = 5;
    int selectRetryMs = 1000;

    // Media servers: the pause before a failed fetch of their lists is
    // tried again, and how long the speed test waits for replies after its
    // probes and after each burst.
    int mediaServerRetryMs = 1000;
    int speedReplyWaitMs = 1500;

    // The local media engine also lists the tone microphone, after the
    // machine's microphones, when this names it ("tone" or "Tone
    // microphone"), so a machine without a sound card has a microphone.
    // Read once, when the engine is made.
    std::string microphone;

    // Media facade: how long a new publication, a media id or a play waits
    // for the media-id pool (and how often it looks), the statistics' sample
    // and report periods, and the pause after the engine is up before its
    // version is read.
    int mediaIdWaitMs = 30000;
    int mediaIdPollMs = 1000;
    int mediaSampleMs = 1000;
    int mediaReportMs = 30200;
    int mediaStartUpSettleMs = 3000;
    // Room, device and network events: the period after which a member who
    // lost the connection has each of its plays checked, and the pauses
    // before an audio device or a camera that arrived is looked for and
    // before a returning camera captures again.
    int mediaUserDisconnectMs = 10000;
    int mediaAudioArrivalMs = 500;
    int mediaCameraArrivalMs = 1000;
    int mediaCameraReturnMs = 3000;
    // The recording switch: its URL, the address its retries go to (empty:
    // the same URL; plain "http://" only when set here), their pause, and
    // the time limit of one request.
    std::string recordSwitchUrl = "https://api.zorvi.example/v1/switchrecord";
    std::string recordSwitchFallbackUrl;
    int recordRetryPauseMs = 2000;
    int recordTimeoutSec = 10;

    // SDK log: the time limit of one upload.
    int logUploadTimeoutSec = 10;

    // Room membership: the pause between join attempts and between the
    // checks for a session a join waits for, the pause after each stream a
    // join hands over, and how long a lost room may take to be joined again
    // before it is reported.
    int joinRetryMs = 1000;
    int streamHandOverMs = 100;
    int rejoinReportMs = 5000;

    // Signalling facade: the pause before the own streams are published again
    // after a join.
    int republishDelayMs = 1000;
};

// The process-wide record.
SdkConfig &sdkConfig();

} // namespace zorvi
