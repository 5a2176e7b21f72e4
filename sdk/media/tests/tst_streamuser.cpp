// What a publish or play tells the media server of its session, read from the
// process's own signalling SDK: the session's id and the key that proves it
// come from one reading, however the session changes meanwhile; without a
// session there is neither, and no complaint in the log. The registry is
// filled once per process, so this program holds one test.
#include "registrydoubles.h"

#include "sdkruntime.h"
#include "util/mediakey.h"
#include "vqstreamuser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// A connection whose session changes at every reading, or that has none;
// like the connection manager's, its getSession() complains of none.
class ChangingSession : public sdktest::RegistryDoubles
{
public:
    std::atomic<bool> none {false};
    std::atomic<int> complaints {0};

    zorvi::SessionView getSession() override
    {
        if (none)
            ++complaints;
        return sessionIfAny();
    }
    zorvi::SessionView sessionIfAny() override
    {
        if (none)
            return {};
        const std::string n = std::to_string(++m_readings);
        return {"s" + n, "t" + n, std::string()};
    }

private:
    std::atomic<int> m_readings {0};
};

TEST(StreamUser, NamesTheSessionItProvesAndNoneWithoutOne)
{
    // The SDK's singletons may still reach it while the process ends.
    static ChangingSession *const connection = new ChangingSession();
    connection->fill(zorvi::sdkRuntime().registry());

    const zorvi::VqStreamUser user = zorvi::currentStreamUser();
    ASSERT_FALSE(user.sessionId.empty());
    EXPECT_EQ(user.mediaKey, zorvi::mediaKey(user.sessionId, "t" + user.sessionId.substr(1)));

    connection->none = true;
    const zorvi::VqStreamUser alone = zorvi::currentStreamUser();
    EXPECT_EQ(alone.sessionId, "");
    EXPECT_EQ(alone.mediaKey, "");
    EXPECT_EQ(connection->complaints, 0);
}

} // namespace
