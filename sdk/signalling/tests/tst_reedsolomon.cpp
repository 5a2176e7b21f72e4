#include "udp/inversiontree.h"
#include "udp/matrix.h"
#include "udp/reedsolomon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

using namespace zorvi;

namespace {

Shards randomShards(int count, size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Shards shards;
    for (int i = 0; i < count; ++i) {
        shards.push_back(std::make_shared<std::vector<uint8_t>>(size));
        for (uint8_t &b : *shards.back())
            b = uint8_t(random());
    }
    return shards;
}

Shards copyOf(const Shards &shards)
{
    Shards copy;
    for (const Shard &shard : shards)
        copy.push_back(shard ? std::make_shared<std::vector<uint8_t>>(*shard) : nullptr);
    return copy;
}

void expectSameShards(const Shards &actual, const Shards &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_TRUE(actual[i]) << "shard " << i;
        EXPECT_EQ(*actual[i], *expected[i]) << "shard " << i;
    }
}

} // namespace

// (3, 2): every pattern of up to two lost shards, as a bit mask.
class ErasurePattern : public ::testing::TestWithParam<int>
{
};

TEST_P(ErasurePattern, rebuildsEveryShard)
{
    const int lost = GetParam();
    ReedSolomon rs(3, 2);
    Shards original = randomShards(5, 100, uint32_t(lost) + 1);
    rs.encode(original);
    Shards received = copyOf(original);
    for (int i = 0; i < 5; ++i) {
        if (lost & (1 << i))
            received[size_t(i)] = nullptr;
    }
    rs.reconstruct(received);
    expectSameShards(received, original);
}

INSTANTIATE_TEST_SUITE_P(UpToTwoLost, ErasurePattern, ::testing::ValuesIn([] {
                             std::vector<int> masks;
                             for (int mask = 0; mask < 32; ++mask) {
                                 if (__builtin_popcount(unsigned(mask)) <= 2)
                                     masks.push_back(mask);
                             }
                             return masks;
                         }()));

TEST(ReedSolomon, largestCodeRebuildsFromAnyDataShardsTwice)
{
    ReedSolomon rs(200, 55);
    Shards original = randomShards(255, 1400, 7);
    rs.encode(original);
    std::vector<int> order(255);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // The second pass takes the decode matrix from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        Shards received = copyOf(original);
        for (int i = 0; i < 55; ++i)
            received[size_t(order[size_t(i)])] = nullptr;
        rs.reconstruct(received);
        expectSameShards(received, original);
    }
}

TEST(ReedSolomon, rebuiltShardsStillHeldAreNeverRefilled)
{
    ReedSolomon rs(3, 2);
    Shards first = randomShards(5, 64, 1);
    Shards second = randomShards(5, 64, 2);
    rs.encode(first);
    rs.encode(second);

    Shards received = copyOf(first);
    received[0] = received[2] = nullptr;
    rs.reconstruct(received);
    const Shard kept = received[0]; // still held: its bytes must stay
    const uint8_t *letGo = received[2]->data();
    received = copyOf(second);
    received[0] = received[2] = nullptr;
    rs.reconstruct(received);
    expectSameShards(received, second);
    EXPECT_EQ(*kept, *first[0]);
    EXPECT_NE(received[0], kept);
    // The buffer let go of serves again instead of a new one.
    EXPECT_TRUE(received[0]->data() == letGo || received[2]->data() == letGo);
}

// A new decoder (a new connection) serves its first rebuild from buffers that
// earlier decoders' shards let go of, never from one a reader still holds.
TEST(ReedSolomon, rebuiltShardsOutliveTheirDecoder)
{
    Shards first = randomShards(5, 1400, 3);
    Shards second = randomShards(5, 1400, 4);
    ReedSolomon(3, 2).encode(first);
    ReedSolomon(3, 2).encode(second);

    Shards received = copyOf(first);
    received[1] = nullptr;
    auto decoder = std::make_unique<ReedSolomon>(3, 2);
    decoder->reconstruct(received);
    const Shard kept = received[1];
    decoder.reset();

    Shards next = copyOf(second);
    next[1] = nullptr;
    ReedSolomon(3, 2).reconstruct(next);
    EXPECT_EQ(*kept, *first[1]);
    EXPECT_NE(next[1]->data(), kept->data());

    const uint8_t *letGo = next[1]->data();
    next = copyOf(second);
    next[1] = nullptr;
    ReedSolomon(3, 2).reconstruct(next);
    expectSameShards(next, second);
    EXPECT_EQ(next[1]->data(), letGo);
}

TEST(ReedSolomon, parityMatchesGoldenVector)
{
    // Computed independently from the definition: Vandermonde rows r^c times
    // the inverse of the top square, over 0x11D.
    const std::vector<uint8_t> parity0
        = {0x30, 0x50, 0xd8, 0xa4, 0x54, 0x86, 0x51, 0xe7, 0xb8, 0x68, 0xa7, 0x9b, 0x46, 0xb3, 0xce, 0x98};
    const std::vector<uint8_t> parity1
        = {0x59, 0x93, 0x21, 0x8b, 0x5d, 0xa5, 0x88, 0x00, 0xc1, 0x7b, 0xae, 0x14, 0xbf, 0xe0, 0xc7, 0x8f};
    ReedSolomon rs(4, 2);
    Shards shards;
    for (int i = 0; i < 6; ++i) {
        shards.push_back(std::make_shared<std::vector<uint8_t>>(16));
        for (int j = 0; j < 16; ++j)
            (*shards.back())[size_t(j)] = uint8_t(7 * i + 13 * j + 1);
    }
    rs.encode(shards);
    EXPECT_EQ(*shards[4], parity0);
    EXPECT_EQ(*shards[5], parity1);
}

struct ShardCounts
{
    int data;
    int parity;
    const char *error; // null when accepted
};

class EncoderCounts : public ::testing::TestWithParam<ShardCounts>
{
};

TEST_P(EncoderCounts, acceptedOrRefused)
{
    const ShardCounts counts = GetParam();
    try {
        ReedSolomon rs(counts.data, counts.parity);
        EXPECT_EQ(counts.error, nullptr);
        EXPECT_EQ(rs.totalShards(), counts.data + counts.parity);
    } catch (const std::invalid_argument &e) {
        ASSERT_NE(counts.error, nullptr) << e.what();
        EXPECT_STREQ(e.what(), counts.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, EncoderCounts,
    ::testing::Values(ShardCounts {3, 2, nullptr}, ShardCounts {200, 55, nullptr}, ShardCounts {1, 1, nullptr},
                      ShardCounts {200, 56, "cannot create Encoder with 255 or more data+parity shards"},
                      ShardCounts {0, 2, "cannot create Encoder with zero or less data/parity shards"},
                      ShardCounts {3, 0, "cannot create Encoder with zero or less data/parity shards"},
                      ShardCounts {-1, 2, "cannot create Encoder with zero or less data/parity shards"}));

struct FailingCall
{
    const char *name;
    std::function<void()> call;
    const char *error;
};

class Errors : public ::testing::TestWithParam<FailingCall>
{
};

TEST_P(Errors, throwTheirText)
{
    try {
        GetParam().call();
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), GetParam().error);
    }
}

namespace {

Shards withShard(Shards shards, size_t index, Shard shard)
{
    shards[index] = std::move(shard);
    return shards;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Texts, Errors,
                         ::testing::Values(FailingCall {"encodeWrongCount",
                                                        [] {
                                                            Shards s = randomShards(4, 8, 1);
                                                            ReedSolomon(3, 2).encode(s);
                                                        },
                                                        "too few shards given"},
                                           FailingCall {"encodeMissingParity",
                                                        [] {
                                                            Shards s = withShard(randomShards(5, 8, 1), 4, nullptr);
                                                            ReedSolomon(3, 2).encode(s);
                                                        },
                                                        "shard sizes does not match"},
                                           FailingCall {"encodeUnequalSizes",
                                                        [] {
                                                            Shards s
                                                                = withShard(randomShards(5, 8, 1), 2,
                                                                            std::make_shared<std::vector<uint8_t>>(9));
                                                            ReedSolomon(3, 2).encode(s);
                                                        },
                                                        "shard sizes does not match"},
                                           FailingCall {"encodeNothingPresent",
                                                        [] {
                                                            Shards s(5);
                                                            ReedSolomon(3, 2).encode(s);
                                                        },
                                                        "no shard data"},
                                           FailingCall {"firstPresentEmpty",
                                                        [] {
                                                            Shards s = withShard(randomShards(5, 8, 1), 0, nullptr);
                                                            s[1] = std::make_shared<std::vector<uint8_t>>();
                                                            ReedSolomon(3, 2).reconstruct(s);
                                                        },
                                                        "no shard data"},
                                           FailingCall {"reconstructTooFew",
                                                        [] {
                                                            Shards s = randomShards(5, 8, 1);
                                                            s[0] = s[1] = s[2] = nullptr;
                                                            ReedSolomon(3, 2).reconstruct(s);
                                                        },
                                                        "too few shards given"},
                                           FailingCall {"reconstructWrongCount",
                                                        [] {
                                                            Shards s = randomShards(6, 8, 1);
                                                            ReedSolomon(3, 2).reconstruct(s);
                                                        },
                                                        "too few shards given"},
                                           FailingCall {"emptyMatrix", [] { Matrix(0, 3); }, "invalid arguments"},
                                           FailingCall {"unchainedProduct", [] { Matrix(2, 3).multiply(Matrix(2, 3)); },
                                                        "invalid arguments"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Matrix, invertsOrRefusesSingular)
{
    const Matrix vandermonde = Matrix::vandermonde(5, 5);
    Matrix inverse;
    ASSERT_TRUE(vandermonde.invert(inverse));
    EXPECT_EQ(vandermonde.multiply(inverse), Matrix::identity(5));
    EXPECT_EQ(inverse.multiply(vandermonde), Matrix::identity(5));

    Matrix singular(3, 3);
    singular.at(0, 0) = 1;
    singular.at(1, 1) = 2;
    singular.at(2, 1) = 4; // row 2 = 2 x row 1
    EXPECT_FALSE(singular.invert(inverse));
    EXPECT_TRUE(inverse.empty());
    EXPECT_FALSE(Matrix(2, 3).invert(inverse));

    // A pivot found below its row, and the result in the matrix inverted.
    Matrix swapped(2, 2);
    swapped.at(0, 1) = 3;
    swapped.at(1, 0) = 7;
    Matrix inPlace = swapped;
    ASSERT_TRUE(inPlace.invert(inPlace));
    EXPECT_EQ(swapped.multiply(inPlace), Matrix::identity(2));
}

TEST(InversionTree, findsWhatWasStoredUnderItsPattern)
{
    InversionTree tree(3, 2);
    Matrix stored = Matrix::vandermonde(3, 3);
    EXPECT_EQ(tree.getInvertedMatrix({1, 3}), nullptr);
    ASSERT_NE(tree.insertInvertedMatrix({1, 3}, stored), nullptr);
    ASSERT_NE(tree.getInvertedMatrix({1, 3}), nullptr);
    EXPECT_EQ(*tree.getInvertedMatrix({1, 3}), stored);
    EXPECT_EQ(tree.getInvertedMatrix({1}), nullptr); // a node on the way holds nothing
    EXPECT_EQ(tree.getInvertedMatrix({3}), nullptr);
    EXPECT_EQ(tree.getInvertedMatrix({3, 1}), nullptr);
    EXPECT_EQ(tree.getInvertedMatrix({1, 7}), nullptr);
    EXPECT_EQ(tree.getInvertedMatrix({1, 3, 4}), nullptr); // below a leaf
    ASSERT_NE(tree.getInvertedMatrix({}), nullptr);
    EXPECT_EQ(*tree.getInvertedMatrix({}), Matrix::identity(3));

    EXPECT_NE(tree.insertInvertedMatrix({4}, stored), nullptr); // the last shard
    EXPECT_EQ(tree.insertInvertedMatrix({5}, stored), nullptr);
    EXPECT_EQ(tree.insertInvertedMatrix({3, 2}, stored), nullptr);
    EXPECT_EQ(tree.insertInvertedMatrix({0}, Matrix(3, 2)), nullptr);
}
