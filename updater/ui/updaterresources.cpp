/*
 * Registers two compiled-in resource collections; Q_INIT_RESOURCE must be used outside any
 * namespace.
 */
#include "updaterresources.h"

#include <QtGlobal>

void initUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
    Q_INIT_RESOURCE(translations);
}
