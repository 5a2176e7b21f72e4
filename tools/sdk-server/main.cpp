// sdk-server: the SDK's signalling and media back end on 127.0.0.1, for the
// hosts its user runs on this machine. Prints one "ready" line with its ports
// on stdout, logs on stderr, and ends with status 0 on SIGTERM or SIGINT.
#include "sdkserver.h"
#include "serverlog.h"
#include "serveroptions.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char **argv)
{
    std::string error;
    const auto options = sdkserver::parseServerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "sdk-server: %s\n%s", error.c_str(), sdkserver::serverUsage());
        return 2;
    }
    sdkserver::setVerboseLog(options->verbose);

    // Blocked before any thread starts, so every thread inherits the mask and
    // only sigwait below takes the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client gone mid-write must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    sdkserver::SdkServer server(*options);
    if (!server.start()) {
        sdkserver::logFault("cannot start");
        return 1;
    }
    const sdkserver::ServerPorts ports = server.ports();
    std::printf("ready http=%d tcp=%d udp=%d media=%d\n", ports.http, ports.tcp, ports.kcp, ports.media);
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    sdkserver::logNote(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    server.stop();
    return 0;
}
