#pragma once

#include "inversiontree.h"
#include "matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zorvi {

// A shard is absent when its pointer is null.
using Shard = std::shared_ptr<std::vector<uint8_t>>;
using Shards = std::vector<Shard>;

// Systematic Reed-Solomon erasure code over GF(2^8): data shards travel
// unchanged and any dataShards of the totalShards shards rebuild the rest.
// Errors are thrown as std::invalid_argument or std::runtime_error; callers
// inside the SDK catch them, none leaves the library.
class ReedSolomon
{
public:
    // Both counts positive and their sum at most 255.
    ReedSolomon(int dataShards, int parityShards);

    int dataShards() const { return m_dataShards; }
    int parityShards() const { return m_parityShards; }
    int totalShards() const { return m_totalShards; }

    // Every shard present and of one size; overwrites the parity shards.
    void encode(Shards &shards) const;
    // Allocates and fills every absent shard from any dataShards present ones.
    void reconstruct(Shards &shards);
    void checkShards(const Shards &shards, bool missingAllowed) const;

private:
    // Fills the absent shards first .. first + coeffs.rows() - 1, each with its
    // row of coeffs applied to the inputs.
    void rebuildMissing(Shards &shards, const Matrix &coeffs, int first, const uint8_t *const *inputs,
                        size_t shardSize);

    int m_dataShards;
    int m_parityShards;
    int m_totalShards;
    Matrix m_matrix; // totalShards x dataShards, identity on top
    InversionTree m_tree;
    Matrix m_parity; // the last parityShards rows of m_matrix
    // Reused by every reconstruction so the hot path allocates only the rebuilt shards.
    std::vector<int> m_missing;
    std::vector<uint8_t> m_rows;
};

} // namespace zorvi
