#include "lobbyresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initLobbyResources()
{
    Q_INIT_RESOURCE(lobby);
}

void ensureLobbyResources()
{
    static const bool done = (initLobbyResources(), true);
    Q_UNUSED(done);
}
