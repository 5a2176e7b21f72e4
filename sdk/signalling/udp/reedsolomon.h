#pragma once

#include "galoiskernels.h"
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
// encode() may run on several threads at once; reconstruct() keeps its cache
// of inverses and its buffers in the object, so one object reconstructs on
// one thread at a time (each connection owns its own).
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
    // Fills every absent shard from any dataShards present ones. The rebuilt
    // shards are buffers this object hands out again once the caller has let
    // go of them, so rebuilding the same pattern again allocates nothing.
    void reconstruct(Shards &shards);
    void checkShards(const Shards &shards, bool missingAllowed) const;

private:
    // Fills the absent shards first .. first + coeffs.rows() - 1, each with its
    // row of coeffs applied to the inputs.
    void rebuildMissing(Shards &shards, const Matrix &coeffs, int first, const uint8_t *const *inputs,
                        size_t shardSize);
    // Fills each of count slots with a buffer of the given size whose bytes
    // are about to be overwritten.
    void takeBuffers(Shard *const *slots, int count, size_t size);

    int m_dataShards;
    int m_parityShards;
    int m_totalShards;
    GfIsa m_isa;
    Matrix m_matrix; // totalShards x dataShards, identity on top
    InversionTree m_tree;
    Matrix m_parity; // the last parityShards rows of m_matrix
    // Reused by every reconstruction so the hot path allocates only the rebuilt shards.
    std::vector<int> m_missing;
    std::vector<uint8_t> m_rows;
    Matrix m_survivors; // dataShards x dataShards: the rows of the shards a rebuild starts from
    Matrix m_work; // the inversion's working copy
    // Shards handed out before, at most parityShards of them.
    std::vector<Shard> m_buffers;
    size_t m_nextBuffer = 0; // the slot a new buffer takes when none is free
};

} // namespace zorvi
