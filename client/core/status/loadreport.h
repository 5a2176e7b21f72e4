#pragma once

#include <QString>

// What the status channel reports about the machine's load during a class.
struct LoadReport
{
    int sysCpuOccupy = 0; // whole machine, percent since the previous reading
    int appCpuOccupy = 0; // this process, percent since the previous reading
    int sysMemTotal = 0; // MiB
    int sysMemFree = 0; // MiB
    int appMemOccupy = 0; // MiB
    QString userId;
    QString roomId;

    // Indented JSON, keys in alphabetical order, ending with a line feed.
    QString toJson() const;
};
