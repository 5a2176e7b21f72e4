#include "classroomresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

void ensureClassroomResources()
{
    static const bool done = (initClassroomResources(), true);
    Q_UNUSED(done);
}
