#include "rtcdevicelist.h"
#include "rtctaskthread.h"

#include <gtest/gtest.h>

#include <cstring>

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
    thread.post([&] { order.push_back(-1); });
    thread.waitIdle();
    EXPECT_EQ(order.size(), 100u);
}
