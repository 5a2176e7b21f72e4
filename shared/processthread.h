#pragma once

#include <QThread>

// A worker thread that only runs its event loop until it is told to exit; the
// objects moved to it do their work in its slots.
class ProcessThread : public QThread
{
public:
    using QThread::QThread;
};
