// How the server shares its descriptors between its TCP sessions and its
// HTTP connections, and the start-up line that says so, with or without a
// limit.
#include "descriptorbudget.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace sdkserver;

namespace {

struct BudgetCase
{
    // Also becomes the suffix of the generated test's name, so it must be unique among the rows
    // and hold only letters, digits and underscores.
    const char *name;
    // The limit to share out; 0 stands for a limit that could not be told, kUnlimitedDescriptors
    // for none.
    size_t descriptors;
    size_t tcpSessions;
    size_t httpConnections;
    const char *text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BudgetCase; without it a failure would show the row as raw bytes.
void PrintTo(const BudgetCase &c, std::ostream *out)
{
    *out << c.name;
}

// The rows' texts spell this out as 4096, so change both together.
constexpr size_t kMostTcpSessions = 4096;

class DescriptorBudgetTest : public ::testing::TestWithParam<BudgetCase>
{
};

TEST_P(DescriptorBudgetTest, SharesTheDescriptorsAndSaysSo)
{
    const BudgetCase &c = GetParam();
    const DescriptorBudget budget = descriptorBudget(c.descriptors, kMostTcpSessions);
    EXPECT_EQ(budget.tcpSessions, c.tcpSessions);
    EXPECT_EQ(budget.httpConnections, c.httpConnections);
    EXPECT_EQ(budget.text(), c.text);
    // Each side is expected to get at least 1 even from 0 descriptors, and 1 + 1 already exceeds
    // 0, so the sum is checked only above the reserve.
    if (c.descriptors > kReservedDescriptors) {
        EXPECT_LE(budget.tcpSessions + budget.httpConnections + kOwnDescriptors, c.descriptors);
    }
}

// With 1048576 both caps are reached; with 256 only the HTTP one is, and 128 + 64 leaves 64 for
// the server itself.
INSTANTIATE_TEST_SUITE_P(
    Limits, DescriptorBudgetTest,
    ::testing::Values(BudgetCase {"unlimited", kUnlimitedDescriptors, kMostTcpSessions, kMostHttpConnections,
                                  "descriptors: unlimited, tcp sessions at most: 4096, http connections at most: 64"},
                      BudgetCase {"plenty", 1048576, kMostTcpSessions, kMostHttpConnections,
                                  "descriptors: 1048576, tcp sessions at most: 4096, http connections at most: 64"},
                      BudgetCase {"few", 256, 128, kMostHttpConnections,
                                  "descriptors: 256, tcp sessions at most: 128, http connections at most: 64"},
                      BudgetCase {"withinTheReserve", 100, 1, 36,
                                  "descriptors: 100, tcp sessions at most: 1, http connections at most: 36"},
                      BudgetCase {"unknown", 0, 1, 1,
                                  "descriptors: unknown, tcp sessions at most: 1, http connections at most: 1"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
