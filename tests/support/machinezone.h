#pragma once

#include <QByteArray>

// Sets the time zone this process reads the machine's local times in (an
// IANA name such as "Asia/Tokyo") for as long as it lives; the zone it found
// comes back after.
class MachineZone
{
public:
    explicit MachineZone(const QByteArray &zone);
    ~MachineZone();
    MachineZone(const MachineZone &) = delete;
    MachineZone &operator=(const MachineZone &) = delete;

private:
    const bool m_wasSet;
    const QByteArray m_was;
};
