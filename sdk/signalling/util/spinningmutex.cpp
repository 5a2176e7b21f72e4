#include "util/spinningmutex.h"

namespace zorvi {

SpinningMutex::SpinningMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // glibc's adaptive kind: a bounded spin, then the usual futex sleep.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

SpinningMutex::~SpinningMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void SpinningMutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void SpinningMutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

} // namespace zorvi
