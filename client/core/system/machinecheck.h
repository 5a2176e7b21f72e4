#pragma once

#include <QString>

#include <functional>

// The figures of the machine that decide whether the client can run on it.
struct MachineFacts
{
    QString systemName;
    int totalMemoryMB = 0;
    int availableMemoryMB = 0;
    int openGLVersionFlags = 0; // one bit per supported version, 0 without OpenGL
    qint64 diskFreeMB = 0; // on the volume of the application-data folder
};

// Which operating-system releases the client refuses, and which it knows.
struct SystemRules
{
    std::function<bool(const QString &systemName)> refused;
    std::function<bool(const QString &systemName)> usual;

    // Release numbers as Windows names them: XP is refused; 7, 8 and 10 are
    // the releases the lessons are tried on.
    static SystemRules forWindows();
    // On Linux the name is the distribution's release. No release is refused
    // (a system that loads the program runs it); one that does not say what it
    // is counts as unusual.
    static SystemRules forLinux();
    static SystemRules forThisPlatform();
};

// The first problem the machine check finds, in the order the checks run.
struct MachineFinding
{
    enum Kind { None, OldSystem, LowMemory, NoOpenGL2, LowDisk, LowFreeMemory, UnusualSystem, LittleMemory };

    Kind kind = None;
    // A refusal ends start-up; a warning lets the user choose.
    bool refusing = false;
    QString text;
    QString firstButton; // ends start-up
    QString secondButton; // goes on; empty for a refusal
};

MachineFinding checkMachine(const MachineFacts &facts, const SystemRules &rules);
