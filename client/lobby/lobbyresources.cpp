/*
 * Registers the lobby's pictures through a local static, whose initializer runs once, and defines
 * a shared button style.
 */
#include "lobbyresources.h"

#include <QtGlobal>

const char kCardCloseStyle[] = "QPushButton{border:none;border-image:url(:/newimages/newimages/inspect_close.png);}";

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
