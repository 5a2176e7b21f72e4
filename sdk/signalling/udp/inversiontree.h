#pragma once

#include "matrix.h"

#include <deque>
#include <vector>

namespace zorvi {

struct inversionNode
{
    Matrix matrix; // empty until an inverse is stored here
    // Empty until a longer pattern passes through: most nodes are leaves, and
    // a decoder's first rebuilds should not pay for slots nobody fills.
    std::vector<inversionNode *> children;
};

// Cache of decode matrices keyed by the ascending indices of the missing shards.
// The first index i selects child i of the root, each further index j child
// (j - previous - 1) of the node reached, so every pattern has one node.
class InversionTree
{
public:
    InversionTree(int dataShards, int parityShards);
    // Nodes point at each other: a copy would point into the original.
    InversionTree(const InversionTree &) = delete;
    InversionTree &operator=(const InversionTree &) = delete;
    InversionTree(InversionTree &&) = default;
    InversionTree &operator=(InversionTree &&) = default;

    // The cached inverse for the pattern, the identity for no missing shard, or null.
    const Matrix *getInvertedMatrix(const std::vector<int> &missing) const;
    // The matrix as stored, or null when it is not square or the pattern is not
    // ascending indices of shards.
    const Matrix *insertInvertedMatrix(const std::vector<int> &missing, Matrix matrix);

private:
    int m_totalShards;
    inversionNode m_root;
    // Every other node, in blocks of several, so that a new pattern seldom allocates one.
    std::deque<inversionNode> m_nodes;
};

} // namespace zorvi
