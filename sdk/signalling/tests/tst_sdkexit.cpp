// A host may end its process while the SDK's workers are still busy: a leave
// whose request failed logs its trace, a log upload is under way. Whatever
// they touch must still be there while the process's static objects go.
#include "http/httpclient.h"
#include "sdkconfig.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"
#include "util/threadpool.h"

#include "vqmediasdk/zorvilog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Keeps the pool's workers doing what a failed request's trace does, until
// the process is gone.
void traceWhileTheProcessExits()
{
    zorvi::ZorviLog &log = zorvi::ZorviLog::getInstance();
    log.setIsTest(true);
    static std::atomic<int> started {0};
    zorvi::ThreadPool *pool = zorvi::getHttpThreadPool();
    for (size_t i = 0; i < pool->workerCount(); ++i) {
        pool->post([&log] {
            ++started;
            for (;;) {
                Json::Value body;
                zorvi::parseJson(R"({"session_token":"secret","room_id":"r1"})", body);
                log.logError(301, zorvi::maskSecrets(zorvi::jsonToText(body)) + zorvi::sdkConfig().httpScheme);
            }
        });
    }
    while (started < int(pool->workerCount()))
        std::this_thread::yield();
    std::exit(0);
}

} // namespace

TEST(SdkExit, WorkersStillBusyAtExitDoNotCrashTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 5; ++run)
        EXPECT_EXIT(traceWhileTheProcessExits(), testing::ExitedWithCode(0), "");
}
