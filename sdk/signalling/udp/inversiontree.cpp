#include "inversiontree.h"

#include <utility>

namespace zorvi {

InversionTree::InversionTree(int dataShards, int parityShards)
    : m_totalShards(dataShards + parityShards)
{
    m_root.matrix = Matrix::identity(dataShards);
    m_root.children.resize(size_t(m_totalShards)); // every pattern starts here
}

const Matrix *InversionTree::getInvertedMatrix(const std::vector<int> &missing) const
{
    const inversionNode *node = &m_root;
    int parent = 0;
    for (int index : missing) {
        const int child = index - parent;
        if (child < 0 || size_t(child) >= node->children.size() || !node->children[size_t(child)])
            return nullptr;
        node = node->children[size_t(child)];
        parent = index + 1;
    }
    return node->matrix.empty() ? nullptr : &node->matrix;
}

const Matrix *InversionTree::insertInvertedMatrix(const std::vector<int> &missing, Matrix matrix)
{
    if (matrix.empty() || matrix.rows() != matrix.cols())
        return nullptr;
    if (missing.empty())
        return &m_root.matrix; // the root already holds the identity
    inversionNode *node = &m_root;
    int parent = 0;
    int slots = m_totalShards; // the children a node may have: one per later shard
    for (int index : missing) {
        const int child = index - parent;
        if (child < 0 || child >= slots)
            return nullptr;
        if (node->children.empty())
            node->children.resize(size_t(slots));
        inversionNode *&slot = node->children[size_t(child)];
        if (!slot)
            slot = &m_nodes.emplace_back();
        node = slot;
        parent = index + 1;
        slots = m_totalShards - index;
    }
    node->matrix = std::move(matrix);
    return &node->matrix;
}

} // namespace zorvi
