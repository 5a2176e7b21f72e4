#pragma once

#include <cstdint>

// Where a played stream's sound goes: the speaker, at its volume.
class PlayedSound
{
public:
    // One block of 20 ms received for the play of handle.
    virtual void play(int handle, const int16_t *block) = 0;
    // 0 silences, 255 plays the sound as it came.
    virtual int volume() const = 0;

protected:
    ~PlayedSound() = default;
};
