#pragma once

// Holds a thread on its way into a lock: the next pthread_mutex_trylock of a
// thread that armed it waits, before it tries, until the test releases it.
// So the test can let another thread run between what the held one last read
// and its try, an order the scheduler gives only now and then.
namespace sdktest {

void pauseNextTryLockOfThisThread();
// Whether an armed thread has come to its try within the time.
bool waitUntilTryLockPaused(int timeoutMs);
void releaseTryLock();

} // namespace sdktest
