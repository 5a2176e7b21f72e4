#pragma once

#include <mutex>

// Base for objects whose shared data one mutex guards. A standard mutex
// rather than QMutex: the thread checker sees its hand-overs.
class dataLocker
{
protected:
    std::mutex m_dataMutex;
};
