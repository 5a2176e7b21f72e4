#pragma once

#include "matrix.h"

#include <memory>
#include <vector>

namespace zorvi {

struct inversionNode
{
    Matrix matrix; // empty until an inverse is stored here
    std::vector<std::shared_ptr<inversionNode>> children;
};

// Cache of decode matrices keyed by the ascending indices of the missing shards.
// The first index i selects child i of the root, each further index j child
// (j - previous - 1) of the node reached, so every pattern has one node.
class InversionTree
{
public:
    InversionTree(int dataShards, int parityShards);

    // The cached inverse for the pattern, the identity for no missing shard, or null.
    const Matrix *getInvertedMatrix(const std::vector<int> &missing) const;
    // False when the matrix is not square or the pattern is not ascending indices of shards.
    bool insertInvertedMatrix(const std::vector<int> &missing, Matrix matrix);

private:
    int m_totalShards;
    inversionNode m_root;
};

} // namespace zorvi
