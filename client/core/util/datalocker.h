#pragma once

#include <QMutex>

// Base for objects whose shared data one mutex guards.
class dataLocker
{
protected:
    QMutex m_dataMutex;
};
