#pragma once

#include <QByteArray>

// Plays a sound file in a loop as the outgoing audio's playout, heard on the
// local speaker only; the speaker test's second way. The engine controller
// implements it and start-up hands it to the device manager.
class FilePlayoutControl
{
public:
    virtual ~FilePlayoutControl() = default;
    // filePath in UTF-8.
    virtual void startFilePlayout(const QByteArray &filePath) = 0;
    virtual void stopFilePlayout() = 0;
};
