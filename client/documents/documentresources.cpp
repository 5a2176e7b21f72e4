#include "documentresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initDocumentResources()
{
    Q_INIT_RESOURCE(documents);
}

void ensureDocumentResources()
{
    static const bool done = (initDocumentResources(), true);
    Q_UNUSED(done);
}
