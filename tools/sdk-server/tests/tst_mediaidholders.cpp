// Who may publish under a media id once the session it was handed to has
// closed: the session's user back in the same room, while the room goes on.
#include "mediaidholders.h"

#include <gtest/gtest.h>

using namespace sdkserver;
using Standing = MediaIdHolders::Standing;

namespace {

const MediaIdHolders::Claimant aliceAgain {"s9", "alice", "r"};

struct KeptCase
{
    const char *name;
    MediaIdHolders::Claimant claimant;
    Standing standing;
};

class MediaIdHoldersKept : public ::testing::TestWithParam<KeptCase>
{
};

TEST_P(MediaIdHoldersKept, OnlyTheUserBackInTheRoomTakesTheIdsBack)
{
    MediaIdHolders holders;
    holders.take(7, "s1");
    EXPECT_EQ(holders.standing(7, GetParam().claimant), Standing::Refused) << "while the session is open";
    holders.sessionClosed({7}, "alice", "r");
    EXPECT_TRUE(holders.isHeld(7));
    EXPECT_EQ(holders.standing(7, GetParam().claimant), GetParam().standing);
    EXPECT_EQ(holders.standing(8, GetParam().claimant), Standing::Free);
}

INSTANTIATE_TEST_SUITE_P(Claimants, MediaIdHoldersKept,
                         ::testing::Values(KeptCase {"theUserBack", aliceAgain, Standing::KeptForIt},
                                           KeptCase {"anotherUser", {"s9", "mallory", "r"}, Standing::Refused},
                                           KeptCase {"theUserInAnotherRoom", {"s9", "alice", "q"}, Standing::Refused},
                                           KeptCase {"theUserOutsideRooms", {"s9", "alice", ""}, Standing::Refused},
                                           KeptCase {"aSessionWithoutUser", {"s9", "", "r"}, Standing::Refused}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MediaIdHolders, TakenBackTheyAreTheNewSessionsAndNoLongerKept)
{
    MediaIdHolders holders;
    holders.take(7, "s1");
    holders.sessionClosed({7}, "alice", "r");
    holders.take(7, "s9");
    EXPECT_EQ(holders.standing(7, aliceAgain), Standing::Own);
    EXPECT_EQ(holders.standing(7, {"s10", "alice", "r"}), Standing::Refused);
    holders.roomEnded("r");
    EXPECT_EQ(holders.standing(7, aliceAgain), Standing::Own);
}

// Kept ids go with their room, and with a session that was in none or had
// no user.
TEST(MediaIdHolders, KeptIdsGoWhenNobodyCanTakeThemBack)
{
    MediaIdHolders holders;
    for (uint32_t id : {1u, 2u, 3u, 4u})
        holders.take(id, "s" + std::to_string(id));
    holders.sessionClosed({1}, "alice", "r");
    holders.sessionClosed({2}, "bob", "");
    holders.sessionClosed({3}, "", "r");
    holders.sessionClosed({4}, "carol", "q");
    holders.roomEnded("r");
    for (uint32_t id : {1u, 2u, 3u})
        EXPECT_FALSE(holders.isHeld(id)) << id;
    EXPECT_TRUE(holders.isHeld(4));
}

class MediaIdHoldersFullKeep : public ::testing::TestWithParam<bool>
{
};

// A room that keeps as many users' ids as it may keeps no more, and forgets
// none of those it keeps, whether the user is away or back with a session
// that closes again later.
TEST_P(MediaIdHoldersFullKeep, KeepsItsUsersAndRefusesMore)
{
    const bool aliceBackMeanwhile = GetParam();
    MediaIdHolders holders;
    holders.take(7, "s1");
    EXPECT_TRUE(holders.sessionClosed({7}, "alice", "r"));
    if (aliceBackMeanwhile)
        holders.take(7, "s2");
    uint32_t id = 100;
    for (size_t user = 1; user < MediaIdHolders::maxKeptUsersPerRoom; ++user, ++id) {
        holders.take(id, "s");
        EXPECT_TRUE(holders.sessionClosed({id}, "user" + std::to_string(user), "r"));
    }
    holders.take(id, "s");
    EXPECT_FALSE(holders.sessionClosed({id}, "oneTooMany", "r"));
    EXPECT_FALSE(holders.isHeld(id));
    if (aliceBackMeanwhile) {
        EXPECT_TRUE(holders.sessionClosed({7}, "alice", "r"));
    }
    EXPECT_EQ(holders.standing(7, aliceAgain), Standing::KeptForIt);
    EXPECT_EQ(holders.standing(7, {"s9", "mallory", "r"}), Standing::Refused);
    EXPECT_EQ(holders.standing(100, {"s9", "user1", "r"}), Standing::KeptForIt);
}

INSTANTIATE_TEST_SUITE_P(Alice, MediaIdHoldersFullKeep, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "backMeanwhile" : "away"; });

} // namespace
