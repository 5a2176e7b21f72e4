/*
 * Checks the copying of UTF-8 text into fixed buffers, the device list that fills such buffers for
 * its caller, and the task thread. The buffer tests put an X behind the space they offer, so that
 * a write past the end is seen. The thread tests rely on waitIdle, or on a condition variable, to
 * know that the tasks have run before they look at the results.
 */
#include "rtcdevicelist.h"
#include "rtctaskthread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

// The size includes the terminating zero: "camera" needs 7 bytes, and with 6 only "camer" fits.
struct Cut
{
    std::string text;
    size_t size;
    std::string expected;
};

class CopyText : public testing::TestWithParam<Cut>
{
};

TEST_P(CopyText, CutsOnACharacterBoundaryAndTerminates)
{
    const Cut &c = GetParam();
    std::vector<char> buffer(c.size + 1, 'X');
    rtcCopyText(c.text, buffer.data(), c.size);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    EXPECT_EQ(buffer[c.size], 'X'); // nothing written past the buffer
}

// One byte of each size goes to the terminator. "caméra" in 5 leaves 4 bytes, which would end
// inside é, so the cut falls back to "cam". The Chinese characters take three bytes each and the
// emoji four, so "a😀" needs 6. A size of 1 has room for the terminator alone.
INSTANTIATE_TEST_SUITE_P(Texts, CopyText,
                         testing::Values(Cut {"camera", 512, "camera"}, Cut {"camera", 7, "camera"},
                                         Cut {"camera", 6, "camer"},
                                         Cut {"caméra", 4, "cam"}, // é is two bytes: cut before it, not inside
                                         Cut {"caméra", 5, "cam"}, Cut {"caméra", 6, "camé"}, Cut {"摄像头", 6, "摄"},
                                         Cut {"摄像头", 7, "摄像"}, Cut {"a😀", 5, "a"}, Cut {"a😀", 6, "a😀"},
                                         Cut {"", 1, ""}, Cut {"abc", 1, ""}));

TEST(DeviceList, RefusesIndexesOutsideTheListAndLeavesTheBuffers)
{
    RtcDeviceList *list = new RtcDeviceList({{"id-0", "Mic 0"}, {"id-1", "Mic 1"}});
    char name[kRtcDeviceBufferSize] = "old name";
    char id[kRtcDeviceBufferSize] = "old id";
    // The smallest int is written as a difference because 2147483648 is no int literal. Index 2 is
    // the first one past the two entries.
    for (int index : {-1, -2147483647 - 1, 2, 3, 2147483647}) {
        EXPECT_EQ(list->getDevice(index, name, id), RtcErrInvalidArgument) << index;
        EXPECT_STREQ(name, "old name");
        EXPECT_STREQ(id, "old id");
    }
    ASSERT_EQ(list->getDevice(1, name, id), RtcOk);
    EXPECT_STREQ(name, "Mic 1");
    EXPECT_STREQ(id, "id-1");
    EXPECT_EQ(list->getCount(), 2);
    list->release();
}

TEST(DeviceList, LongNamesAreCutToTheBuffer)
{
    // The letters and é take 509 + 2 = 511 bytes; the three-byte character after them no longer
    // fits and must go as a whole.
    const std::string longName = std::string(509, 'n') + "é摄";
    RtcDeviceList *list = new RtcDeviceList({{std::string(600, 'i'), longName}});
    char name[kRtcDeviceBufferSize + 1];
    char id[kRtcDeviceBufferSize + 1];
    name[kRtcDeviceBufferSize] = id[kRtcDeviceBufferSize] = 'X';
    ASSERT_EQ(list->getDevice(0, name, id), RtcOk);
    EXPECT_EQ(std::string(name), std::string(509, 'n') + "é");
    EXPECT_EQ(std::strlen(id), kRtcDeviceBufferSize - 1);
    EXPECT_EQ(name[kRtcDeviceBufferSize], 'X');
    EXPECT_EQ(id[kRtcDeviceBufferSize], 'X');
    list->release();
}

TEST(TaskThread, RunsTasksInOrderOnItsOwnThread)
{
    RtcTaskThread thread;
    std::vector<int> order;
    bool onOwnThread = true;
    // Each task copies i, since the loop moves on before the task runs. The plain vector and bool
    // need no lock: only the tasks touch them until waitIdle returns.
    for (int i = 0; i < 100; ++i)
        thread.post([&, i] {
            order.push_back(i);
            onOwnThread = onOwnThread && thread.isCurrentThread();
        });
    thread.waitIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(onOwnThread);
    thread.stop();
    // A task posted after stop is dropped, and waitIdle must still return.
    thread.post([&] { order.push_back(-1); });
    thread.waitIdle();
    EXPECT_EQ(order.size(), 100u);
}

TEST(TaskThread, DelayedTasksRunWhenDueAndAreDroppedByStop)
{
    RtcTaskThread thread;
    std::mutex mutex;
    std::condition_variable ran;
    std::vector<std::string> order;
    const auto note = [&](const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(what);
        ran.notify_all();
    };
    const auto start = std::chrono::steady_clock::now();
    // The later task is posted first, so the expected order can come only from the due times.
    thread.postAfter(std::chrono::milliseconds(120), [&] { note("late"); });
    thread.postAfter(std::chrono::milliseconds(40), [&] { note("early"); });
    thread.post([&] { note("now"); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers tasks that ran before the wait began; the long limit matters
        // only when something fails.
        ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() == 3; }));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    EXPECT_EQ(order, (std::vector<std::string> {"now", "early", "late"}));

    thread.postAfter(std::chrono::hours(1), [&] { note("never"); });
    thread.waitIdle(); // a task not yet due is not waited for
    thread.stop();
    EXPECT_EQ(order.size(), 3u);
}
