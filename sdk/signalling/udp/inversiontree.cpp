#include "inversiontree.h"

#include <utility>

namespace zorvi {

InversionTree::InversionTree(int dataShards, int parityShards)
    : m_totalShards(dataShards + parityShards)
{
    m_root.matrix = Matrix::identity(dataShards);
    m_root.children.resize(size_t(m_totalShards));
}

const Matrix *InversionTree::getInvertedMatrix(const std::vector<int> &missing) const
{
    const inversionNode *node = &m_root;
    int parent = 0;
    for (int index : missing) {
        const int child = index - parent;
        if (child < 0 || size_t(child) >= node->children.size() || !node->children[size_t(child)])
            return nullptr;
        node = node->children[size_t(child)].get();
        parent = index + 1;
    }
    return node->matrix.empty() ? nullptr : &node->matrix;
}

bool InversionTree::insertInvertedMatrix(const std::vector<int> &missing, Matrix matrix)
{
    if (matrix.empty() || matrix.rows() != matrix.cols())
        return false;
    if (missing.empty())
        return true; // the root already holds the identity
    inversionNode *node = &m_root;
    int parent = 0;
    for (int index : missing) {
        const int child = index - parent;
        if (child < 0 || size_t(child) >= node->children.size())
            return false;
        std::shared_ptr<inversionNode> &slot = node->children[size_t(child)];
        if (!slot) {
            slot = std::make_shared<inversionNode>();
            slot->children.resize(size_t(m_totalShards - index));
        }
        node = slot.get();
        parent = index + 1;
    }
    node->matrix = std::move(matrix);
    return true;
}

} // namespace zorvi
