/*
 * Checks the default behaviour of the listener interfaces and the bookkeeping of the manager's
 * listener list. The listener tests call through a base reference, as the SDK does, and record
 * which overrides are reached. The manager tests add, remove and notify plain pointers, and the
 * last one holds a notification open on one thread while another tries to clear the list.
 */
#include "v3/manager/connectmanagerbase.h"
#include "v3/manager/manager.h"

#include "vqmediasdk/receiptlistener.h"
#include "vqmediasdk/userlistener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace zorvi;

namespace {

// Overrides just the forms without arguments, as a host that ignores the details would.
class BareReceipt : public ReceiptListener
{
public:
    void onSuccess() override { ++successes; }
    void onError() override { ++errors; }
    int successes = 0;
    int errors = 0;
};

TEST(Listeners, ReceiptErrorWithTextReachesTheBareError)
{
    BareReceipt receipt;
    // The overrides hide the base's overloads that take a text, so those can only be called
    // through the base type.
    ReceiptListener &asSdk = receipt;
    asSdk.onError("refused");
    // Unlike an error, a success with data isn't passed on to the bare form, so successes stays 0.
    asSdk.onSuccess("data");
    EXPECT_EQ(receipt.errors, 1);
    EXPECT_EQ(receipt.successes, 0);
}

class OnlyUserIn : public UserListener
{
public:
    void onUserIn(const User &user) override { ins.push_back(user.getSession_id()); }
    std::vector<std::string> ins;
};

// Each callback is called once, and those not overridden must do nothing.
TEST(Listeners, UserListenerHearsOnlyWhatItOverrides)
{
    OnlyUserIn host;
    UserListener &asSdk = host;
    User user;
    user.setSession_id("s1");
    asSdk.onUserOut(user);
    asSdk.onUserDisconnect(user);
    asSdk.onUserIn(user);
    asSdk.onUserChanged(user, user);
    asSdk.onUserNumChanged(Num());
    asSdk.onSelfDisconnect();
    asSdk.onSelfConnect();
    asSdk.onLoginResult(true, "ok");
    asSdk.onLoginEnd();
    asSdk.onLogin();
    asSdk.onLogout();
    asSdk.onLoginConnect();
    EXPECT_EQ(host.ins, std::vector<std::string> {"s1"});
}

class ConnectList : public ConnectManagerBase
{
public:
    using ConnectManagerBase::m_login;
};

// The second add of the same pointer is ignored; otherwise one remove would leave an entry for a
// listener that may be gone.
TEST(ManagerList, ListenerAddedTwiceIsRemovedByOneRemove)
{
    ConnectList manager;
    ConnectListener listener;
    manager.addListener(&listener);
    manager.addListener(&listener);
    EXPECT_EQ(manager.listenerCount(), 1u);
    manager.removeListener(&listener);
    EXPECT_EQ(manager.listenerCount(), 0u);
    EXPECT_EQ(manager.pool(), nullptr);
    EXPECT_EQ(manager.m_login.os, "win7");
    EXPECT_EQ(manager.m_login.version_code, 7);
}

TEST(ManagerList, NotifiesInTheOrderAdded)
{
    Manager<int *> manager;
    int a = 1;
    int b = 2;
    int c = 3;
    manager.addListener(&b);
    manager.addListener(&a);
    manager.addListener(&c);
    // Removing from the middle must keep the order of the rest: 2, 3.
    manager.removeListener(&a);
    std::vector<int> seen;
    manager.notify([&seen](int *value) { seen.push_back(*value); });
    EXPECT_EQ(seen, (std::vector<int> {2, 3}));
    EXPECT_NE(Manager<int *>(true).pool(), nullptr);
}

// A notification in progress is never cut short by a clear on another thread.
TEST(ManagerList, ClearWaitsForARunningNotification)
{
    Manager<int *> manager;
    int first = 1;
    int second = 2;
    manager.addListener(&first);
    manager.addListener(&second);

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::vector<int> called;
    std::thread notifier([&] {
        manager.notify([&](int *value) {
            std::unique_lock<std::mutex> lock(mutex);
            called.push_back(*value);
            entered = true;
            changed.notify_all();
            // Waiting gives up the test's mutex but stays inside the callback, so the notification
            // remains in progress. For the second listener release is already true and it passes
            // straight through.
            changed.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Clearing may start only once the first callback is known to be running.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    std::atomic<bool> cleared {false};
    std::thread clearer([&] {
        manager.clearListeners();
        cleared = true;
    });
    // Gives the clearing thread time to reach the list. If it's slow to start, the check below
    // still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cleared);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so that the waiting callback can't miss it between its test and its
        // sleep.
        release = true;
    }
    changed.notify_all();
    notifier.join();
    clearer.join();
    // Both listeners were called although the clear was already waiting; after the joins no lock
    // is needed to read this.
    EXPECT_EQ(called, (std::vector<int> {1, 2}));
    EXPECT_EQ(manager.listenerCount(), 0u);
}

} // namespace
