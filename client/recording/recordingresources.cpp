#include "recordingresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initRecordingResources()
{
    Q_INIT_RESOURCE(recording);
}

void ensureRecordingResources()
{
    static const bool done = (initRecordingResources(), true);
    Q_UNUSED(done);
}
