#pragma once

#include <QString>

// What a keep-awake request could hold for the life of the process.
struct KeepAwakeResult
{
    bool display = false; // the screen saver and display blanking stay off
    bool system = false; // the machine does not go to sleep
    QString detail; // for the log: what was held, or why not
};

// Keeps the machine and the display awake while the program runs. A request
// lasts until the process ends; there is no release.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    virtual KeepAwakeResult keepAwake(const QString &appName, const QString &reason) = 0;
};
