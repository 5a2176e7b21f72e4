/*
 * Keeps one unowned pointer and asks it on every read.
 */
#include "approle.h"

namespace {
const AppRole *g_source = nullptr;
}

void installAppRole(const AppRole *source)
{
    g_source = source;
}

QString currentAppRole()
{
    return g_source ? g_source->role() : QString();
}
