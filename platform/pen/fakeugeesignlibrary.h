/*
 * A test double that counts start-up calls and starts nothing.
 */
#pragma once

#include "ugeesignlibrary.h"

// Counts the start-ups.
class FakeUgeeSignLibrary : public UgeeSignLibrary
{
public:
    void startUp() override { ++startUps; }

    int startUps = 0;
};
