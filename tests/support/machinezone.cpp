/*
 * Swaps the process-wide TZ variable and restores it, calling tzset() each time so the C library
 * takes up the change.
 */
#include "machinezone.h"

#include <QtGlobal>

#include <ctime>

MachineZone::MachineZone(const QByteArray &zone)
    : m_wasSet(qEnvironmentVariableIsSet("TZ"))
    , m_was(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

MachineZone::~MachineZone()
{
    if (m_wasSet)
        qputenv("TZ", m_was);
    else
        qunsetenv("TZ");
    tzset();
}
