// A host of the SDK, as an application would be one: logs in to the given
// server, joins a room, publishes the media engine's test pattern and/or
// plays the room's streams, exchanges a chat, a remote call and a package
// with the other member, and leaves. Every event is one line on standard
// output; everything else the process writes goes to standard error.
//
// Exit status: 0 when every step worked, 1 when one failed, 2 on bad
// arguments.
#include "eventlog.h"
#include "host.h"
#include "hostloop.h"
#include "hostoptions.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void onStopSignal(int)
{
    HostLoop::interrupt();
}

// The SDK and the media engine write to standard output too; their lines
// must not land among the events.
std::FILE *takeStandardOutput()
{
    std::fflush(stdout);
    const int events = ::dup(STDOUT_FILENO);
    if (events < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return nullptr;
    return ::fdopen(events, "w");
}

} // namespace

int main(int argc, char **argv)
{
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc - 1, argv + 1, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], error.c_str(), hostUsage(argv[0]).c_str());
        return 2;
    }
    std::FILE *out = takeStandardOutput();
    if (!out) {
        std::perror("standard output");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);

    EventLog events(out);
    Host host(options, events);
    const int status = host.run();
    std::fflush(out);
    // The SDK's singletons and threads live to the process's end; tearing
    // them down here would only wait on work that no longer matters.
    std::_Exit(status);
}
