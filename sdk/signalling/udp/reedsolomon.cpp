#include "reedsolomon.h"

#include "galoiskernels.h"

#include <algorithm>
#include <stdexcept>

namespace zorvi {

namespace {

int checkedCounts(int dataShards, int parityShards)
{
    if (dataShards <= 0 || parityShards <= 0)
        throw std::invalid_argument("cannot create Encoder with zero or less data/parity shards");
    if (dataShards + parityShards > 255)
        throw std::invalid_argument("cannot create Encoder with 255 or more data+parity shards");
    return dataShards + parityShards;
}

constexpr int kMaxShards = 255;

} // namespace

ReedSolomon::ReedSolomon(int dataShards, int parityShards)
    : m_dataShards(dataShards)
    , m_parityShards(parityShards)
    , m_totalShards(checkedCounts(dataShards, parityShards))
    , m_tree(dataShards, parityShards)
{
    const Matrix vandermonde = Matrix::vandermonde(m_totalShards, m_dataShards);
    Matrix topInverse;
    if (!vandermonde.subMatrix(0, 0, m_dataShards, m_dataShards).invert(topInverse))
        throw std::runtime_error("cannot get matrix invert");
    m_matrix = vandermonde.multiply(topInverse);
    m_parity = m_matrix.subMatrix(m_dataShards, 0, m_totalShards, m_dataShards);
}

void ReedSolomon::checkShards(const Shards &shards, bool missingAllowed) const
{
    size_t size = 0;
    for (const Shard &shard : shards) {
        if (shard) {
            size = shard->size();
            break;
        }
    }
    if (size == 0)
        throw std::invalid_argument("no shard data");
    for (const Shard &shard : shards) {
        if (shard ? shard->size() != size : !missingAllowed)
            throw std::invalid_argument("shard sizes does not match");
    }
}

void ReedSolomon::encode(Shards &shards) const
{
    if (shards.size() != size_t(m_totalShards))
        throw std::invalid_argument("too few shards given");
    checkShards(shards, false);
    const uint8_t *inputs[kMaxShards];
    uint8_t *outputs[kMaxShards];
    for (int i = 0; i < m_dataShards; ++i)
        inputs[i] = shards[size_t(i)]->data();
    for (int i = m_dataShards; i < m_totalShards; ++i)
        outputs[i - m_dataShards] = shards[size_t(i)]->data();
    gfMatrixMul(gfBestIsa(), m_parity.row(0), m_parityShards, m_dataShards, inputs, outputs, shards[0]->size());
}

void ReedSolomon::reconstruct(Shards &shards)
{
    if (shards.size() != size_t(m_totalShards))
        throw std::invalid_argument("too few shards given");
    checkShards(shards, true);
    if (std::all_of(shards.begin(), shards.end(), [](const Shard &shard) { return bool(shard); }))
        return;

    const uint8_t *present[kMaxShards];
    int presentIndices[kMaxShards];
    int presentCount = 0;
    m_missing.clear(); // the cache key: absent indices before the last shard taken
    for (int i = 0; i < m_totalShards && presentCount < m_dataShards; ++i) {
        if (shards[size_t(i)]) {
            present[presentCount] = shards[size_t(i)]->data();
            presentIndices[presentCount++] = i;
        } else {
            m_missing.push_back(i);
        }
    }
    if (presentCount < m_dataShards)
        throw std::invalid_argument("too few shards given");
    const size_t shardSize = shards[size_t(presentIndices[0])]->size();

    const Matrix *decode = m_tree.getInvertedMatrix(m_missing);
    Matrix inverse;
    if (!decode) {
        Matrix sub(m_dataShards, m_dataShards);
        for (int r = 0; r < m_dataShards; ++r) {
            const uint8_t *source = m_matrix.row(presentIndices[r]);
            std::copy(source, source + m_dataShards, sub.row(r));
        }
        if (!sub.invert(inverse))
            throw std::runtime_error("cannot get matrix invert");
        if (!m_tree.insertInvertedMatrix(m_missing, inverse))
            throw std::runtime_error("cannot insert matrix invert");
        decode = &inverse;
    }

    rebuildMissing(shards, *decode, 0, present, shardSize);
    const uint8_t *data[kMaxShards];
    for (int i = 0; i < m_dataShards; ++i)
        data[i] = shards[size_t(i)]->data();
    rebuildMissing(shards, m_parity, m_dataShards, data, shardSize);
}

void ReedSolomon::rebuildMissing(Shards &shards, const Matrix &coeffs, int first, const uint8_t *const *inputs,
                                 size_t shardSize)
{
    uint8_t *outputs[kMaxShards];
    int count = 0;
    m_rows.clear();
    for (int i = first; i < first + coeffs.rows(); ++i) {
        if (shards[size_t(i)])
            continue;
        shards[size_t(i)] = std::make_shared<std::vector<uint8_t>>(shardSize);
        outputs[count++] = shards[size_t(i)]->data();
        m_rows.insert(m_rows.end(), coeffs.row(i - first), coeffs.row(i - first) + coeffs.cols());
    }
    if (count > 0)
        gfMatrixMul(gfBestIsa(), m_rows.data(), count, coeffs.cols(), inputs, outputs, shardSize);
}

} // namespace zorvi
