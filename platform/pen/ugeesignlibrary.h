#pragma once

// The other tablet library: the client only starts it, once, as the program
// starts.
class UgeeSignLibrary
{
public:
    virtual ~UgeeSignLibrary() = default;
    virtual void startUp() = 0;
};
