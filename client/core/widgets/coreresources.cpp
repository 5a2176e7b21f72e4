#include "widgets/coreresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initCoreResources()
{
    Q_INIT_RESOURCE(core);
}

void ensureCoreResources()
{
    static const bool done = (initCoreResources(), true);
    Q_UNUSED(done);
}
