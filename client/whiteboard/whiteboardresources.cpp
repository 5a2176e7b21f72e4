#include "whiteboardresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initWhiteboardResources()
{
    Q_INIT_RESOURCE(whiteboard);
}

void ensureWhiteboardResources()
{
    static const bool done = (initWhiteboardResources(), true);
    Q_UNUSED(done);
}
